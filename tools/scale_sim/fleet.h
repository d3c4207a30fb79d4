// A store's worth of simulated scales: N simulators on consecutive ports, each with a state
// folder of its own, some of them going away for a while and coming back, as scales of a
// store do when they are switched off, lose their network or are moved.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scale_sim/scale_sim.h"

namespace n27 {

// Scale `scale` (from 0) goes offline `after` the fleet starts, for `lasting`.
struct OfflineSpell {
  size_t scale = 0;
  std::chrono::milliseconds after{0};
  std::chrono::milliseconds lasting{0};
};
// "K:AFTER:FOR", K from 1, AFTER and FOR in seconds (decimals allowed). Throws
// SimulatorError naming the text when it is not that or K is past the fleet.
OfflineSpell ParseOfflineSpell(const std::string& text, size_t scales);

struct FleetOptions {
  std::string address = "127.0.0.1";
  int firstPort = 0;  // scale k listens on firstPort + k; 0: each on a free port
  size_t scales = 1;
  size_t memorySize = 64 * 1024;
  std::string stateFolder;  // scale k keeps its state in stateFolder/scale-<k+1>; empty: none
  std::vector<OfflineSpell> offline;
};

class ScaleFleet {
 public:
  explicit ScaleFleet(FleetOptions options);
  ~ScaleFleet();
  ScaleFleet(const ScaleFleet&) = delete;
  ScaleFleet& operator=(const ScaleFleet&) = delete;

  // Before Start: the reply to request `request` of scale `scale` replaced by a fault.
  void InjectFault(size_t scale, int request, Fault fault);
  // Listens on every port, then takes scales offline and back as the spells say. Throws
  // SimulatorError when a port or a state folder cannot be used (no scale is left running).
  void Start();
  void Stop();

  size_t size() const { return m_scales.size(); }
  // Where scale `scale` listens, once started (offline or not).
  int Port(size_t scale) const { return m_ports.at(scale); }
  ScaleSimulator& Scale(size_t scale) { return *m_scales[scale]; }
  bool Online(size_t scale) const;

 private:
  void RunSpells();

  FleetOptions m_options;
  std::vector<std::unique_ptr<ScaleSimulator>> m_scales;
  std::vector<int> m_ports;
  std::vector<std::atomic<bool>> m_online;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_spells;
};

}  // namespace n27
