// How a host scales out across many scales: one executor per scale, all of them busy at once.
// Sixteen transfer-data and sixteen real-time executors, each with its own scale object and
// its own data, run on 32 threads for a bounded time; every result must equal what the same
// executor gives its data alone. Then parallel clients back up one scale simulator that
// misbehaves now and then. Built with ThreadSanitizer by `make tsan`; in the ordinary
// suite it runs briefly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange_fixture.h"
#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "driver/json_input.h"
#include "driver/output.h"
#include "driver/plugin.h"
#include "driver/realtime_host.h"
#include "driver/scale_session.h"
#include "vxhost/contract.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/item.h"

namespace {

constexpr int kExecutorsPerKind = 16;
const std::string kSamples = VX_SAMPLES_DIR;

// How long the threads run: VX_PARALLEL_SECONDS, 1 by default.
std::chrono::steady_clock::duration RunTime() {
  const char* seconds = std::getenv("VX_PARALLEL_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 1);
}

const char* EditionOf(int index) { return index % 2 == 0 ? nullptr : "Norvale"; }

// The sample items made the thread's own: its own PLU numbers and texts.
std::vector<std::unique_ptr<CVXObjectItem>> ItemsOf(int index) {
  nlohmann::json items = n27::ParseJson(n27::ReadInput(kSamples + "/items.json"), "items.json");
  std::vector<std::unique_ptr<CVXObjectItem>> objects;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]["PluNo"] = 10000 * (index + 1) + static_cast<int>(i);
    for (nlohmann::json& description : items[i]["Descriptions"])
      if (description.contains("Text")) description["Text"] = description["Text"].get<std::string>() + " " + std::to_string(index);
    auto item = std::make_unique<CVXObjectItem>();
    std::string error;
    if (!vxjson::FromJson(items[i], *item, &error)) ADD_FAILURE() << error;
    objects.push_back(std::move(item));
  }
  return objects;
}

// One scale's transfer-data executor and its item command: every item to a record and
// that record back to an object, as the host downloads and reads a table.
class ItemConversions {
 public:
  ItemConversions(const n27::Plugin& plugin, int index)
      : m_executor(plugin, plugin.LoadTD(EditionOf(index))), m_items(ItemsOf(index)) {
    m_scale.ScaleTypeNumber(static_cast<int32_t>(EScaleType_N27));
    m_scale.DeviceID(("scale-" + std::to_string(index)).c_str());
    m_task.Control(EControl_Write);
    for (CVXCommandExecutor* command : *vxhost::CommandList(*m_executor.get()))
      if (m_command == nullptr && std::string(command->TableName()) == "Item") m_command = command;
    m_command->Scale(&m_scale);
    m_command->Command(&m_task);
  }

  std::string Run() {
    std::string result;
    for (const auto& item : m_items) {
      int control = EControl_Write;
      void* write[] = {item.get(), &control};
      const vxhost::Answer out = vxhost::SendCallback(*m_command, vxhost::kConvertObject, write, 2);
      if (!out || out->nOutParamCount != 2) {
        result += "refused;";
        continue;
      }
      auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
      std::vector<unsigned char> record(static_cast<unsigned char*>(pair->pData),
                                        static_cast<unsigned char*>(pair->pData) + *pair->pLength);
      vxhost::FreePair(out.get(), true);
      result += n27::ToHex(record) + ";";
      int length = static_cast<int>(record.size());
      void* read[] = {record.data(), &length};
      const vxhost::Answer back = vxhost::SendCallback(*m_command, vxhost::kConvertRecord, read, 2);
      if (back && back->nOutParamCount == 1 && back->pOutParam != nullptr) {
        const std::unique_ptr<CVXObjectItem> object(static_cast<CVXObjectItem*>(back->pOutParam));
        result += vxjson::Dump(vxjson::ToJson(*object)) + ";";
      }
    }
    return result;
  }

 private:
  n27::ExecutorHandle m_executor;
  std::vector<std::unique_ptr<CVXObjectItem>> m_items;
  CVXWeighnetScale m_scale;
  CVXObjectCommand m_task;
  CVXCommandExecutor* m_command = nullptr;
};

// One scale's real-time executor: the sample packets of its protocol, with its own scale
// object and sender address.
class PacketDecoding {
 public:
  PacketDecoding(const n27::Plugin& plugin, int index)
      : m_host(plugin, EditionOf(index) ? "Norvale" : ""),
        m_packets(n27::ReadPackets(kSamples + (EditionOf(index) ? "/rt/norvale_session.hex" : index % 4 == 0 ? "/rt/new_protocol.hex" : "/rt/old_protocol.hex"))),
        m_sender("192.0.2." + std::to_string(index + 1) + ":5001") {}

  std::string Run() {
    CVXObjectScale scale;
    scale.DeviceID(m_sender.c_str());
    std::string result;
    for (const n27::PacketLine& packet : m_packets) {
      n27::RealTimeHost::Exchange exchange = m_host.Feed(packet.bytes, scale, m_sender);
      result += n27::DecodeLine(exchange, scale) + "\n";
    }
    return result;
  }

 private:
  n27::RealTimeHost m_host;
  std::vector<n27::PacketLine> m_packets;
  std::string m_sender;
};

TEST(ParallelExecutors, EveryThreadGetsWhatItsExecutorGivesAlone) {
  const n27::Plugin plugin(VX_PLUGIN_PATH);
  std::vector<std::unique_ptr<ItemConversions>> conversions;
  std::vector<std::unique_ptr<PacketDecoding>> decodings;
  for (int i = 0; i < kExecutorsPerKind; ++i) {
    conversions.push_back(std::make_unique<ItemConversions>(plugin, i));
    decodings.push_back(std::make_unique<PacketDecoding>(plugin, i));
  }
  // The single-threaded run, one executor after the other.
  std::vector<std::string> expected;
  for (auto& conversion : conversions) expected.push_back(conversion->Run());
  for (auto& decoding : decodings) expected.push_back(decoding->Run());
  for (size_t i = 0; i + 1 < expected.size(); ++i) ASSERT_NE(expected[i], expected[i + 1]) << "thread " << i << " shares its data";

  std::atomic<bool> go{false};
  std::atomic<long> runs{0};
  std::vector<std::string> differences(expected.size());
  std::vector<std::thread> threads;
  const auto deadline = std::chrono::steady_clock::now() + RunTime();
  for (size_t t = 0; t < expected.size(); ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      do {
        const std::string got = t < conversions.size() ? conversions[t]->Run() : decodings[t - conversions.size()]->Run();
        if (got != expected[t] && differences[t].empty()) differences[t] = got;
        ++runs;
      } while (std::chrono::steady_clock::now() < deadline);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < differences.size(); ++t) EXPECT_EQ("", differences[t]) << "thread " << t << " expected " << expected[t];
  std::printf("parallel executors: %zu threads, %ld executor runs\n", threads.size(), runs.load());
}

// Clients backing up one simulated scale at once, while some of its replies go wrong: each
// backup either holds the memory exactly or fails with a report, and none disturbs another.
class ParallelBackups : public vxtest::ExchangeTest {
 protected:
  ParallelBackups() : ExchangeTest(n27::PatternMemory(8 * 1024)) {}
  void SetUp() override {
    ExchangeTest::SetUp();
    // The fixture's recording sleeper and log sink are for one thread; here pauses are
    // skipped and log lines dropped.
    COsThread::SetSleeper([](uint32_t) {});
    CVXLogger::SetSink([](const CVXLogLine&) {});
    n27::Globals().plugin = VX_PLUGIN_PATH;
  }
};

TEST_F(ParallelBackups, EachBackupIsWholeOrReported) {
  CTechnicalSettings::GetInstance()->TryTimes(2);
  constexpr int kClients = 8;
  const n27::Fault faults[] = {n27::Fault::DropReply, n27::Fault::CorruptCrc, n27::Fault::StatusE000, n27::Fault::CloseConnection};
  for (int i = 0; i < 12; ++i) simulator.InjectFault(7 + 13 * i, faults[i % 4]);
  std::atomic<int> whole{0};
  std::atomic<int> reported{0};
  std::vector<std::string> problems(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      n27::TableCommand command("Bram");
      n27::HostTask task(*command, "client" + std::to_string(c), Address());
      const std::string file = task.OutputPath("Scale.Bram");
      for (int round = 0; round < 2; ++round) {
        std::filesystem::remove(file);
        if (task.Run("Read", EControl_Read, "Bram.xml") < 0) {
          if (!task.LastFailure()) problems[c] = "a failure without a report";
          ++reported;
          continue;
        }
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (image != simulator.Memory()) problems[c] = "a backup of " + std::to_string(image.size()) + " bytes";
        ++whole;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ("", problems[c]) << "client " << c;
  EXPECT_EQ(2 * kClients, whole + reported);
  // Both kinds of end, or the faults and the retries were not what this test is about: a
  // host whose every backup failed would report every one.
  EXPECT_GT(whole, 0);
  EXPECT_GT(reported, 0);
  std::printf("parallel backups: %d whole, %d failed with a report\n", whole.load(), reported.load());
}

}  // namespace
