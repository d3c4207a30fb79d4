// A scale simulator that speaks the package frame over TCP: it serves a scale's state
// (scale_state.h) on a socket, answers as an N27 scale would, and misbehaves on request so
// that every failure path of the host and the plug-in can be tried at the bench.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scale_sim/scale_state.h"
#include "vxhost/nullable.h"

class COsTcpListener;
class COsTcpStream;

namespace n27 {

// What the simulator does instead of its normal reply to one request.
enum class Fault {
  DropReply,        // consumes the request and answers nothing
  CorruptCrc,       // a frame whose CRC does not match
  TruncateReply,    // a frame that announces its records but ends after the header
  DelayReply,       // the reply comes after the delay (or never, when the host hangs up)
  CloseConnection,  // hangs up without a reply
  Status2000,       // a frame of status class 0x2000 (and the same for the others)
  Status4000,
  StatusE000,
  StatusB000,
  OtherTable,      // the reply as if the request had named another table
  PreviousReply,   // the request is applied, but answered with the reply to the one before (nothing for the first)
  ImpossibleDate,  // a clock read answered with a record that is no date (day 99 of month 0, 77:88:99)
  EndlessRead,     // from this request on, reads never reach the end of a table (NeverEndReads)
};
// "drop", "crc", "truncate", "delay", "close", "2000", "4000", "e000", "b000", "table",
// "previous", "baddate", "endless".
std::optional<Fault> ParseFault(const std::string& name);
const char* FaultNames();

struct SimulatorOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: an ephemeral port
  // The backup memory from address 0x40000 on.
  std::vector<uint8_t> memory;
  int delayMs = 5000;  // how long a delayed reply waits
};

// A test pattern for the backup memory: every byte differs from its neighbours.
std::vector<uint8_t> PatternMemory(size_t size);

class ScaleSimulator {
 public:
  explicit ScaleSimulator(SimulatorOptions options);
  ~ScaleSimulator();
  ScaleSimulator(const ScaleSimulator&) = delete;
  ScaleSimulator& operator=(const ScaleSimulator&) = delete;

  // Listens and serves in threads of its own; throws SimulatorError when it cannot listen or
  // cannot keep its state folder.
  void Start();
  // Before Start: a folder that keeps memory, clock and tables across runs (scale_state.h).
  void KeepStateIn(std::string folder) { m_stateFolder = std::move(folder); }
  void Stop();
  int Port() const;

  // Replaces the reply to request number (1 for the first request the scale receives).
  void InjectFault(int requestNumber, Fault fault);

  // What the scale holds and has seen, for tests and tools.
  std::vector<uint8_t> Memory() const;
  std::vector<std::vector<uint8_t>> Records(int tableCode) const;
  void AddRecord(int tableCode, std::vector<uint8_t> record);
  // The last requests received, oldest first: at most kRequestLogSize of them, so that a
  // long session does not grow the log without bound.
  static constexpr size_t kRequestLogSize = 256;
  std::vector<std::vector<uint8_t>> Requests() const;
  // Every request received since the start, as InjectFault counts them.
  uint64_t RequestCount() const;
  int Connections() const;
  _STSystemTime Clock() const;

 private:
  void AcceptLoop();
  void Serve(std::shared_ptr<COsTcpStream> stream);
  // The reply to one request frame (empty for none), spoilt by the fault injected for it.
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, std::optional<Fault>* fault);

  SimulatorOptions m_options;
  std::string m_stateFolder;
  std::unique_ptr<COsTcpListener> m_listener;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;

  mutable std::mutex m_mutex;  // guards everything below
  std::vector<std::thread> m_workers;
  std::vector<std::shared_ptr<COsTcpStream>> m_streams;
  ScaleState m_state;
  std::vector<std::vector<uint8_t>> m_requestLog;  // a ring of kRequestLogSize frames
  uint64_t m_requestCount = 0;
  std::map<int, Fault> m_faults;
  std::vector<uint8_t> m_previousReply;  // the scale's own reply to the request before
  int m_connections = 0;
};

}  // namespace n27
