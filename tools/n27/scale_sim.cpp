#include "n27/scale_sim.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "n27/cli.h"
#include "n27/wire.h"
#include "vxhost/common.h"
#include "vxhost/crc.h"
#include "vxhost/os.h"
#include "vxhost/tcp.h"

namespace n27 {
namespace {

constexpr int kPollMs = 50;          // how often idle threads look at the stop flag
constexpr int kFrameTimeoutMs = 5000;  // for the rest of a frame once its first byte is in

// The scale tables and controls the simulator knows.
constexpr int kMemoryTable = 802;
constexpr int kClockTable = 238;
constexpr int kControlWrite = 1;
constexpr int kControlUpdate = 2;
constexpr int kControlKey = 3;
constexpr int kControlClear = 4;
constexpr int kControlRead = 5;

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kAddressSize = 4;
constexpr uint32_t kMemoryStart = 0x40000;
constexpr uint32_t kClosingAddress = kMemoryStart - kBlockSize;
constexpr uint16_t kStatusEndOfData = 0x4000;
constexpr size_t kClockRecordSize = 6;
constexpr size_t kRecordKeySize = 4;  // a written record replaces the one that starts alike

using wire::GetU16;
using wire::GetU32;
using wire::PutU16;
using wire::Seal;

std::vector<uint8_t> ReplyFrame(int control, int table, uint16_t status, uint32_t count, uint32_t recordLength,
                                const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame(vxframe::kOverhead + data.size(), 0);
  frame[0] = vxframe::kStx;
  PutU16(frame, vxframe::kOffsetLength, static_cast<uint32_t>(frame.size()));
  frame[vxframe::kOffsetControl] = static_cast<uint8_t>(control);
  PutU16(frame, vxframe::kOffsetRecordCount, count);
  PutU16(frame, vxframe::kOffsetRecordLength, recordLength);
  PutU16(frame, vxframe::kOffsetTableCode, static_cast<uint32_t>(table));
  frame[vxframe::kOffsetScaleType] = 5;
  PutU16(frame, vxframe::kOffsetStatus, status);
  std::copy(data.begin(), data.end(), frame.begin() + vxframe::kHeaderSize);
  Seal(frame);
  return frame;
}

std::vector<uint8_t> Acknowledgement() { return {vxframe::kAck}; }

bool IsAcknowledgement(const std::vector<uint8_t>& reply) { return reply.size() == 1 && reply[0] == vxframe::kAck; }

// A request of the scale's frame: its fields, once its length and CRC hold.
struct Request {
  int control;
  int table;
  uint32_t count;
  uint32_t recordLength;
  std::vector<uint8_t> data;
};

std::optional<Request> Parse(const std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> frame(bytes);
  if (frame.size() < static_cast<size_t>(vxframe::kOverhead) || frame[0] != vxframe::kStx) return std::nullopt;
  Request request{frame[vxframe::kOffsetControl], static_cast<int>(GetU16(frame, vxframe::kOffsetTableCode)),
                  GetU16(frame, vxframe::kOffsetRecordCount), GetU16(frame, vxframe::kOffsetRecordLength), {}};
  if (frame.size() != vxframe::kOverhead + wire::DataLength(frame)) return std::nullopt;
  if (!wire::CrcHolds(frame)) return std::nullopt;
  request.data.assign(bytes.begin() + vxframe::kHeaderSize, bytes.end() - vxframe::kCrcSize);
  return request;
}

// Seconds of a civil date and time, counted as if it were UTC: only differences matter.
int64_t ToSeconds(const _STSystemTime& time) {
  using namespace std::chrono;
  const sys_days day = year(time.wYear) / month(time.wMonth) / std::chrono::day(time.wDay);
  return (day.time_since_epoch() + hours(time.wHour) + minutes(time.wMinute) + seconds(time.wSecond)).count();
}

_STSystemTime FromSeconds(int64_t value) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(value)};
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(moment - day);
  _STSystemTime time;
  time.wYear = static_cast<uint16_t>(static_cast<int>(date.year()));
  time.wMonth = static_cast<uint16_t>(static_cast<unsigned>(date.month()));
  time.wDay = static_cast<uint16_t>(static_cast<unsigned>(date.day()));
  time.wDayOfWeek = static_cast<uint16_t>(weekday(day).c_encoding());
  time.wHour = static_cast<uint16_t>(clock.hours().count());
  time.wMinute = static_cast<uint16_t>(clock.minutes().count());
  time.wSecond = static_cast<uint16_t>(clock.seconds().count());
  return time;
}

// The scale's answer turned into a frame, so that a fault has a CRC and a status to spoil.
std::vector<uint8_t> AsFrame(const std::vector<uint8_t>& reply, const Request& request) {
  if (!IsAcknowledgement(reply)) return reply;
  return ReplyFrame(request.control, request.table, 0, 0, 0, {});
}

std::vector<uint8_t> WithStatus(std::vector<uint8_t> frame, uint16_t status) {
  PutU16(frame, vxframe::kOffsetStatus, status);
  Seal(frame);
  return frame;
}

// Keeps the header (which still announces the records) and drops everything after it.
std::vector<uint8_t> Truncated(const std::vector<uint8_t>& frame, const Request& request) {
  std::vector<uint8_t> cut(frame.begin(), frame.begin() + vxframe::kHeaderSize);
  if (GetU16(cut, vxframe::kOffsetRecordCount) == 0) {
    PutU16(cut, vxframe::kOffsetRecordCount, std::max<uint32_t>(request.count, 1));
    PutU16(cut, vxframe::kOffsetRecordLength, std::max<uint32_t>(request.recordLength, 1));
  }
  cut.resize(vxframe::kOverhead, 0);
  PutU16(cut, vxframe::kOffsetLength, static_cast<uint32_t>(cut.size()));
  Seal(cut);
  return cut;
}

}  // namespace

std::optional<Fault> ParseFault(const std::string& name) {
  static const std::map<std::string, Fault> kNames = {
      {"drop", Fault::DropReply},   {"crc", Fault::CorruptCrc},   {"truncate", Fault::TruncateReply},
      {"delay", Fault::DelayReply}, {"close", Fault::CloseConnection}, {"2000", Fault::Status2000},
      {"4000", Fault::Status4000},  {"e000", Fault::StatusE000},  {"b000", Fault::StatusB000}};
  const auto found = kNames.find(name);
  if (found == kNames.end()) return std::nullopt;
  return found->second;
}

const char* FaultNames() { return "drop, crc, truncate, delay, close, 2000, 4000, e000, b000"; }

std::vector<uint8_t> PatternMemory(size_t size) {
  std::vector<uint8_t> memory(size);
  for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>((i * 31 + (i >> 9)) & 0xFF);
  return memory;
}

ScaleSimulator::ScaleSimulator(SimulatorOptions options) : m_options(std::move(options)), m_memory(m_options.memory) {}

ScaleSimulator::~ScaleSimulator() { Stop(); }

void ScaleSimulator::Start() {
  std::string error;
  m_listener = COsTcpListener::Listen(m_options.address.c_str(), m_options.port, &error);
  if (!m_listener) throw InputError("scale simulator: " + error);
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
  return m_memory;
}

std::vector<std::vector<uint8_t>> ScaleSimulator::Records(int tableCode) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_tables.find(tableCode);
  return found == m_tables.end() ? std::vector<std::vector<uint8_t>>{} : found->second;
}

void ScaleSimulator::AddRecord(int tableCode, std::vector<uint8_t> record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tables[tableCode].push_back(std::move(record));
}

std::vector<std::vector<uint8_t>> ScaleSimulator::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

int ScaleSimulator::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

_STSystemTime ScaleSimulator::Clock() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FromSeconds(ToSeconds(COsSystemTime::GetSystemTime()) + m_clockOffsetSeconds);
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
  m_requests.push_back(frame);
  const auto injected = m_faults.find(static_cast<int>(m_requests.size()));
  if (injected != m_faults.end()) *fault = injected->second;
  const std::optional<Request> request = Parse(frame);
  // A frame the scale cannot read gets no answer, as on the wire.
  if (!request) return {};
  const std::vector<uint8_t> reply = AnswerTable(request->control, request->table, static_cast<uint16_t>(request->recordLength), request->data);
  if (!*fault) return reply;
  switch (**fault) {
    case Fault::CorruptCrc: {
      std::vector<uint8_t> spoiled = AsFrame(reply, *request);
      spoiled.back() ^= 0xFF;
      return spoiled;
    }
    case Fault::TruncateReply: return Truncated(AsFrame(reply, *request), *request);
    case Fault::Status2000: return WithStatus(AsFrame(reply, *request), 0x2000);
    case Fault::Status4000: return WithStatus(AsFrame(reply, *request), 0x4000);
    case Fault::StatusE000: return WithStatus(AsFrame(reply, *request), 0xE000);
    case Fault::StatusB000: return WithStatus(AsFrame(reply, *request), 0xB000);
    default: return reply;
  }
}

std::vector<uint8_t> ScaleSimulator::AnswerTable(int control, int table, uint16_t recordLength, const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>>& records = m_tables[table];
  if (control == kControlRead) {
    if (table == kMemoryTable) return ReadMemory(GetU32(data, 0), table);
    if (table == kClockTable) {
      const _STSystemTime now = FromSeconds(ToSeconds(COsSystemTime::GetSystemTime()) + m_clockOffsetSeconds);
      const std::vector<uint8_t> record = {static_cast<uint8_t>(now.wDay),        static_cast<uint8_t>(now.wMonth),
                                           static_cast<uint8_t>(now.wYear % 100), static_cast<uint8_t>(now.wHour),
                                           static_cast<uint8_t>(now.wMinute),     static_cast<uint8_t>(now.wSecond)};
      return ReplyFrame(control, table, 0, 1, kClockRecordSize, record);
    }
    const uint32_t index = GetU32(data, 0);
    if (index >= records.size()) return ReplyFrame(control, table, kStatusEndOfData, 0, 0, {});
    return ReplyFrame(control, table, 0, 1, static_cast<uint32_t>(records[index].size()), records[index]);
  }
  if (control == kControlClear) {
    records.clear();
    return Acknowledgement();
  }
  if (recordLength == 0) return Acknowledgement();
  for (size_t at = 0; at + recordLength <= data.size(); at += recordLength) {
    const std::vector<uint8_t> record(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + recordLength));
    if (table == kMemoryTable && (control == kControlWrite || control == kControlUpdate) && record.size() >= kAddressSize + kBlockSize) {
      WriteMemory(GetU32(record, 0), record.data() + kAddressSize);
    } else if (table == kClockTable && record.size() >= kClockRecordSize) {
      _STSystemTime set;
      set.wDay = record[0];
      set.wMonth = record[1];
      set.wYear = static_cast<uint16_t>(2000 + record[2]);
      set.wHour = record[3];
      set.wMinute = record[4];
      set.wSecond = record[5];
      if (set.wMonth < 1 || set.wMonth > 12 || set.wDay < 1 || set.wDay > 31) continue;
      m_clockOffsetSeconds = ToSeconds(set) - ToSeconds(COsSystemTime::GetSystemTime());
    } else if (control == kControlKey) {
      // An all-zero key stands for every record of the table.
      const bool all = std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; });
      std::erase_if(records, [&](const std::vector<uint8_t>& stored) {
        return all || (stored.size() >= record.size() && std::equal(record.begin(), record.end(), stored.begin()));
      });
    } else {
      const size_t key = std::min(kRecordKeySize, record.size());
      const auto same = std::find_if(records.begin(), records.end(), [&](const std::vector<uint8_t>& stored) {
        return stored.size() >= key && std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(key), stored.begin());
      });
      if (same != records.end()) *same = record;
      else records.push_back(record);
    }
  }
  return Acknowledgement();
}

std::vector<uint8_t> ScaleSimulator::ReadMemory(uint32_t address, int table) {
  const uint64_t offset = address >= kMemoryStart ? address - kMemoryStart : UINT64_MAX;
  std::vector<uint8_t> block(kAddressSize + kBlockSize, 0);
  for (uint32_t i = 0; i < kAddressSize; ++i) block[i] = static_cast<uint8_t>(address >> (8 * i));
  // Past the end the scale names the address alone, under the end-of-data status.
  if (offset >= m_memory.size()) {
    block.resize(kAddressSize);
    return ReplyFrame(kControlRead, table, kStatusEndOfData, 1, kAddressSize, block);
  }
  const size_t take = std::min<size_t>(kBlockSize, m_memory.size() - offset);
  std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(offset), take, block.begin() + kAddressSize);
  return ReplyFrame(kControlRead, table, 0, 1, static_cast<uint32_t>(block.size()), block);
}

// A restore arrives block by block from the start of the memory and ends with the closing
// record; only then does the written image replace the memory.
void ScaleSimulator::WriteMemory(uint32_t address, const uint8_t* contents) {
  if (address == kClosingAddress) {
    m_memory = std::move(m_restoring);
    m_restoring.clear();
    return;
  }
  if (address < kMemoryStart) return;
  const size_t offset = address - kMemoryStart;
  if (offset == 0) m_restoring.clear();
  if (m_restoring.size() < offset + kBlockSize) m_restoring.resize(offset + kBlockSize, 0);
  std::copy_n(contents, kBlockSize, m_restoring.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace n27
