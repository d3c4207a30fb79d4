// A scale simulator on an ephemeral loopback port, a scratch working folder, short
// time-outs and a sleeper that records pauses instead of waiting them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/scratch_folder.h"
#include "driver/host_task.h"
#include "scale_sim/scale_sim.h"
#include "vxhost/logger.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace vxtest {

// Settings, sleeper and log sink are reached through static calls and outlive a test, so SetUp
// changes them and TearDown puts fixed values back. A derived fixture that overrides SetUp has to
// call this one first, or the simulator is not started.
class ExchangeTest : public ::testing::Test {
 protected:
  explicit ExchangeTest(std::vector<uint8_t> memory = n27::PatternMemory(4096))
      : simulator({"127.0.0.1", 0, std::move(memory), 1500}) {}

  void SetUp() override {
    simulator.Start();
    CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
    settings.TryTimes(1);
    settings.SendTimeout(300);
    settings.ReceiveTimeout(500);
    // This hook and the log sink capture the fixture, so both must be replaced in TearDown before
    // it is destroyed.
    COsThread::SetSleeper([this](uint32_t ms) { pauses.push_back(ms); });
    CVXLogger::SetSink([this](const CVXLogLine& line) { logLines.push_back(line.text); });
  }
  void TearDown() override {
    CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
    settings.TryTimes(3);
    settings.SendTimeout(3000);
    settings.ReceiveTimeout(3000);
    COsThread::SetSleeper({});
    CVXLogger::SetSink({});
    simulator.Stop();
  }

  // The simulator is configured with port 0, so the real port is known only once it has started.
  n27::ScaleAddress Address() const { return {"127.0.0.1", simulator.Port()}; }

  // Observes every event of a task.
  void Watch(n27::HostTask& task) {
    task.OnEvent([this](const _SCBEventData& event) { events.push_back(event); });
  }
  std::vector<_SCBEventData> EventsOfType(int type) const {
    std::vector<_SCBEventData> found;
    for (const _SCBEventData& event : events)
      if (event.nEventType == type) found.push_back(event);
    return found;
  }

  // Declared before the working folder, whose initializer uses its path; members are built in
  // declaration order.
  ScratchFolder scratch;
  n27::WorkingFolder work{scratch.Path()};
  n27::ScaleSimulator simulator;
  std::vector<uint32_t> pauses;
  std::vector<std::string> logLines;
  // Stays empty unless the test passes its task to Watch.
  std::vector<_SCBEventData> events;
};

}  // namespace vxtest
