#include "scale_sim/scale_sim.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "vxhost/common.h"
#include "vxhost/file_path.h"
#include "vxhost/contract.h"
#include "vxhost/enums.h"
#include "vxhost/tcp.h"

namespace n27 {
namespace {

constexpr int kPollMs = 50;          // how often idle threads look at the stop flag
constexpr int kFrameTimeoutMs = 5000;  // for the rest of a frame once its first byte is in
constexpr int kClockTable = 238;

using vxframe::GetU16;
using vxframe::PutU16;

bool IsAcknowledgement(const std::vector<uint8_t>& reply) { return reply.size() == 1 && reply[0] == vxframe::kAck; }

// The scale's answer turned into a frame, so that a fault has a CRC and a status to spoil.
std::vector<uint8_t> AsFrame(const std::vector<uint8_t>& reply, const ScaleRequest& request) {
  if (!IsAcknowledgement(reply)) return reply;
  return ReplyFrame(request.control, request.table, 0, 0, 0, {});
}

std::vector<uint8_t> WithStatus(std::vector<uint8_t> frame, uint16_t status) {
  PutU16(frame, vxframe::kOffsetStatus, status);
  vxframe::SealCrc(frame);
  return frame;
}

// Keeps the header (which still announces the records) and drops everything after it.
std::vector<uint8_t> Truncated(const std::vector<uint8_t>& frame, const ScaleRequest& request) {
  std::vector<uint8_t> cut(vxframe::kOverhead, 0);
  std::copy_n(frame.begin(), vxframe::kHeaderSize, cut.begin());
  if (GetU16(cut, vxframe::kOffsetRecordCount) == 0) {
    PutU16(cut, vxframe::kOffsetRecordCount, std::max<uint32_t>(request.count, 1));
    PutU16(cut, vxframe::kOffsetRecordLength, std::max<uint32_t>(request.recordLength, 1));
  }
  PutU16(cut, vxframe::kOffsetLength, static_cast<uint32_t>(cut.size()));
  vxframe::SealCrc(cut);
  return cut;
}

// The reply re-addressed to a table next to the request's.
std::vector<uint8_t> OfAnotherTable(std::vector<uint8_t> frame, const ScaleRequest& request) {
  PutU16(frame, vxframe::kOffsetTableCode, static_cast<uint32_t>(request.table + 1) & 0xFFFF);
  vxframe::SealCrc(frame);
  return frame;
}

// A clock record of day 99 of month 0 of 2000, at 77:88:99.
std::vector<uint8_t> ImpossibleClock(const std::vector<uint8_t>& reply) {
  constexpr uint8_t kNoDate[] = {99, 0, 0, 77, 88, 99};
  std::vector<uint8_t> frame = reply;
  if (frame.size() < vxframe::kOverhead + sizeof kNoDate) return frame;
  std::copy(std::begin(kNoDate), std::end(kNoDate), frame.begin() + vxframe::kHeaderSize);
  vxframe::SealCrc(frame);
  return frame;
}

// The status a fault answers with, if it is one of the status faults.
std::optional<uint16_t> StatusOf(Fault fault) {
  switch (fault) {
    case Fault::Status2000: return vxhost::kStatus2;
    case Fault::Status4000: return vxhost::kStatusEndOfData;
    case Fault::StatusE000: return vxhost::kStatusE;
    case Fault::StatusB000: return vxhost::kStatusB;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Fault> ParseFault(const std::string& name) {
  static const std::map<std::string, Fault> kNames = {
      {"drop", Fault::DropReply},   {"crc", Fault::CorruptCrc},   {"truncate", Fault::TruncateReply},
      {"delay", Fault::DelayReply}, {"close", Fault::CloseConnection}, {"2000", Fault::Status2000},
      {"4000", Fault::Status4000},  {"e000", Fault::StatusE000},  {"b000", Fault::StatusB000},
      {"table", Fault::OtherTable}, {"previous", Fault::PreviousReply}, {"baddate", Fault::ImpossibleDate},
      {"endless", Fault::EndlessRead}};
  const auto found = kNames.find(name);
  if (found == kNames.end()) return std::nullopt;
  return found->second;
}

const char* FaultNames() { return "drop, crc, truncate, delay, close, 2000, 4000, e000, b000, table, previous, baddate, endless"; }

std::vector<uint8_t> PatternMemory(size_t size) {
  std::vector<uint8_t> memory(size);
  for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>((i * 31 + (i >> 9)) & 0xFF);
  return memory;
}

ScaleSimulator::ScaleSimulator(SimulatorOptions options) : m_options(std::move(options)), m_state(m_options.memory) {}

ScaleSimulator::~ScaleSimulator() { Stop(); }

void ScaleSimulator::Start() {
  std::string error;
  m_listener = COsTcpListener::Listen(m_options.address.c_str(), m_options.port, &error);
  if (!m_listener) throw SimulatorError("scale simulator: " + error);
  // Started again after a Stop, it listens where it listened before, as a scale switched
  // back on keeps its address.
  m_options.port = m_listener->Port();
  // The folder is made only once the simulator can listen.
  if (!m_stateFolder.empty()) m_state.KeepIn(vxhost::FilePath(m_stateFolder));
  m_stopping = false;
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

void ScaleSimulator::Stop() {
  m_stopping = true;
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<COsTcpStream>& stream : m_streams) stream->Shutdown();
    workers.swap(m_workers);
  }
  for (std::thread& worker : workers) worker.join();
  m_streams.clear();
  m_listener.reset();
}

int ScaleSimulator::Port() const { return m_listener ? m_listener->Port() : 0; }

void ScaleSimulator::InjectFault(int requestNumber, Fault fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults[requestNumber] = fault;
}

std::vector<uint8_t> ScaleSimulator::Memory() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.Memory();
}

std::vector<std::vector<uint8_t>> ScaleSimulator::Records(int tableCode) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.Records(tableCode);
}

void ScaleSimulator::AddRecord(int tableCode, std::vector<uint8_t> record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.AddRecord(tableCode, std::move(record));
}

std::vector<std::vector<uint8_t>> ScaleSimulator::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Until the ring is full its oldest frame is the first; afterwards the next one to go.
  const size_t kept = m_requestLog.size();
  const size_t oldest = kept < kRequestLogSize ? 0 : static_cast<size_t>(m_requestCount % kRequestLogSize);
  std::vector<std::vector<uint8_t>> requests;
  requests.reserve(kept);
  for (size_t i = 0; i < kept; ++i) requests.push_back(m_requestLog[(oldest + i) % kept]);
  return requests;
}

uint64_t ScaleSimulator::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requestCount;
}

int ScaleSimulator::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

_STSystemTime ScaleSimulator::Clock() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.Clock();
}

void ScaleSimulator::AcceptLoop() {
  while (!m_stopping) {
    std::unique_ptr<COsTcpStream> accepted = m_listener->Accept(kPollMs);
    if (!accepted) continue;
    std::shared_ptr<COsTcpStream> stream(std::move(accepted));
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_connections;
    m_streams.push_back(stream);
    m_workers.emplace_back([this, stream] { Serve(stream); });
  }
}

void ScaleSimulator::Serve(std::shared_ptr<COsTcpStream> stream) {
  std::vector<uint8_t> request;
  while (!m_stopping) {
    if (!stream->WaitReadable(kPollMs)) continue;
    if (!stream->ReceiveFrame(&request, kFrameTimeoutMs)) break;  // the host hung up
    std::optional<Fault> fault;
    const std::vector<uint8_t> reply = Answer(request, &fault);
    if (fault == Fault::DropReply) continue;
    if (fault == Fault::CloseConnection) break;
    // A delayed reply is abandoned when the host hangs up in the meantime.
    if (fault == Fault::DelayReply && stream->WaitReadable(m_options.delayMs)) break;
    if (!reply.empty() && stream->Send(reply.data(), reply.size(), kFrameTimeoutMs) < reply.size()) break;
  }
  std::lock_guard<std::mutex> lock(m_mutex);  // Stop may be shutting the stream down
  stream->Close();
}

std::vector<uint8_t> ScaleSimulator::Answer(const std::vector<uint8_t>& frame, std::optional<Fault>* fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A full ring takes the new frame into the oldest one's place and storage.
  if (m_requestLog.size() < kRequestLogSize) m_requestLog.push_back(frame);
  else m_requestLog[static_cast<size_t>(m_requestCount % kRequestLogSize)].assign(frame.begin(), frame.end());
  ++m_requestCount;
  const auto injected = m_requestCount <= INT_MAX ? m_faults.find(static_cast<int>(m_requestCount)) : m_faults.end();
  if (injected != m_faults.end()) *fault = injected->second;
  const std::optional<ScaleRequest> request = ParseRequest(frame);
  const std::optional<uint16_t> status = *fault ? StatusOf(**fault) : std::nullopt;
  // A scale that refuses a write, delete or clear (or answers it with an end of data) has not
  // applied it; a resend of it is applied then.
  if (request && status && request->control != EControl_Read) return ReplyFrame(request->control, request->table, *status, 0, 0, {});
  if (*fault == Fault::EndlessRead) m_state.NeverEndReads();
  const std::vector<uint8_t> reply = m_state.Answer(frame);
  const std::vector<uint8_t> previous = std::exchange(m_previousReply, reply);
  if (reply.empty() || !*fault) return reply;
  if (status) return WithStatus(AsFrame(reply, *request), *status);
  switch (**fault) {
    case Fault::CorruptCrc: {
      std::vector<uint8_t> spoiled = AsFrame(reply, *request);
      spoiled.back() ^= 0xFF;
      return spoiled;
    }
    case Fault::TruncateReply: return Truncated(AsFrame(reply, *request), *request);
    case Fault::OtherTable: return OfAnotherTable(AsFrame(reply, *request), *request);
    case Fault::PreviousReply: return previous;
    case Fault::ImpossibleDate: return request->table == kClockTable && request->control == EControl_Read ? ImpossibleClock(reply) : reply;
    default: return reply;
  }
}

}  // namespace n27
