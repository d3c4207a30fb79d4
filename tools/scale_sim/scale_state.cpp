#include "scale_sim/scale_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/enums.h"
#include "vxhost/file_path.h"
#include "vxhost/os.h"

namespace n27 {
namespace {

// The tables and control values the scale distinguishes.
constexpr int kMemoryTable = 802;
constexpr int kClockTable = 238;
constexpr int kControlWrite = EControl_Write;
constexpr int kControlUpdate = EControl_Update;
constexpr int kControlKey = EControl_Key;
constexpr int kControlClear = EControl_Default;
constexpr int kControlRead = EControl_Read;

constexpr uint32_t kBlockSize = vxhost::kMemoryBlockSize;
constexpr uint32_t kAddressSize = 4;
constexpr uint32_t kMemoryStart = vxhost::kMemoryStartAddress;
constexpr uint32_t kClosingAddress = kMemoryStart - kBlockSize;
constexpr uint16_t kStatusRefused = vxhost::kStatusE;  // what a scale answers a request it cannot apply
constexpr size_t kClockRecordSize = 6;
constexpr size_t kReadIndexSize = 4;

constexpr const char* kMemoryFile = "memory.bin";
constexpr const char* kClockFile = "clock.json";
constexpr const char* kTablesFile = "tables.json";

using vxframe::GetU16;
using vxframe::GetU32;
using vxframe::PutU16;

// The bytes at the start of a record that name its entry: a write replaces the entry of
// the same key, a key record deletes it, and reads go in key order. Key records are often
// longer than the field (a 32-bit user number for a 16-bit field), so a key record is
// compared on the field's width alone, as the scale keeps only that much of it.
struct RecordKey {
  size_t width;
  bool text;  // ordered as text (the delivery number) rather than as a little-endian number
};

RecordKey KeyOf(int table, size_t recordLength) {
  constexpr size_t kNorvalePaymentRecord = 21;
  switch (table) {
    case 211: case 215: case 216: return {1, false};  // heading kind, tare number, key index
    case 212: case 204: case 223: return {2, false};  // store, user, campaign number
    case 921: return {recordLength == kNorvalePaymentRecord ? 1u : 2u, false};  // payment ID (code)
    case 928: return {6, true};                        // delivery number text
    case 224: return {8, false};                       // campaign, department and PLU
    case 213: case 800: case 801: case 804: return {0, false};  // a single entry
    default: return {4, false};                        // item, member price, VIP card numbers
  }
}

std::span<const uint8_t> KeyBytes(std::span<const uint8_t> record, size_t width) {
  return record.first(std::min(width, record.size()));
}

bool KeyLess(std::span<const uint8_t> a, std::span<const uint8_t> b, bool text) {
  if (text) return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  // Little-endian numbers of the same width: the highest byte first.
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

bool SameKey(std::span<const uint8_t> a, std::span<const uint8_t> b) { return std::ranges::equal(a, b); }

std::vector<uint8_t> Acknowledgement() { return {vxframe::kAck}; }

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
  return MakeSystemTime(static_cast<uint16_t>(static_cast<int>(date.year())), static_cast<uint16_t>(static_cast<unsigned>(date.month())),
                        static_cast<uint16_t>(static_cast<unsigned>(date.day())), static_cast<uint16_t>(clock.hours().count()),
                        static_cast<uint16_t>(clock.minutes().count()), static_cast<uint16_t>(clock.seconds().count()),
                        static_cast<uint16_t>(weekday(day).c_encoding()));
}

bool ChangesTheScale(int control) {
  return control == kControlWrite || control == kControlUpdate || control == kControlKey || control == kControlClear;
}

// The simulator reads back only what it wrote; a file larger than a scale's whole memory is
// not one of its own.
std::string ReadStateFile(const std::filesystem::path& path) {
  constexpr std::uintmax_t kStateFileLimit = std::uintmax_t{1} << 32;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kStateFileLimit) throw SimulatorError("scale state: cannot read " + vxhost::PathText(path));
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw SimulatorError("scale state: cannot read " + vxhost::PathText(path));
  return bytes;
}

// A record in the tables file: its bytes as lower-case hex.
std::string RecordHex(std::span<const uint8_t> record) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(record.size() * 2);
  for (const uint8_t byte : record) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> RecordBytes(const std::string& text, const std::string& where) {
  if (text.size() % 2 != 0) throw SimulatorError("scale state: " + where + ": a record of an odd count of hex digits");
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) throw SimulatorError("scale state: " + where + ": a record that is not hex text");
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// Written beside the file and renamed over it, so that a simulator stopped or killed at any
// moment leaves the old state or the new one, never a part. It is not flushed to the disk
// first, unlike the host's own files: a simulated scale need not outlive a power cut, and a
// flush before each answer lets a busy disk hold the answer past the host's time-out.
void WriteStateFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  std::error_code error;
  if (!file.fail()) std::filesystem::rename(temporary, path, error);
  if (file.fail() || error) {
    std::filesystem::remove(temporary, error);
    throw SimulatorError("scale state: cannot write " + vxhost::PathText(path));
  }
}

void WriteStateJson(const std::filesystem::path& path, const nlohmann::json& json) {
  const std::string text = json.dump(1) + "\n";
  WriteStateFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

nlohmann::json ParseStateFile(const std::filesystem::path& path) {
  nlohmann::json json = nlohmann::json::parse(ReadStateFile(path), nullptr, false);
  if (json.is_discarded() || !json.is_object())
    throw SimulatorError("scale state: " + vxhost::PathText(path) + " is not a JSON object");
  return json;
}

}  // namespace

std::optional<ScaleRequest> ParseRequest(const std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> frame(bytes);
  if (frame.size() < static_cast<size_t>(vxframe::kOverhead) || frame[0] != vxframe::kStx) return std::nullopt;
  if (frame.size() != vxframe::kOverhead + vxframe::DataLength(frame) || !vxframe::CrcHolds(frame)) return std::nullopt;
  ScaleRequest request;
  request.control = frame[vxframe::kOffsetControl];
  request.table = static_cast<int>(GetU16(frame, vxframe::kOffsetTableCode));
  request.count = GetU16(frame, vxframe::kOffsetRecordCount);
  request.recordLength = GetU16(frame, vxframe::kOffsetRecordLength);
  request.data.assign(bytes.begin() + vxframe::kHeaderSize, bytes.end() - vxframe::kCrcSize);
  return request;
}

std::vector<uint8_t> ReplyFrame(int control, int table, uint16_t status, uint32_t count, uint32_t recordLength,
                                const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame(vxframe::kOverhead + data.size(), 0);
  frame[0] = vxframe::kStx;
  PutU16(frame, vxframe::kOffsetLength, static_cast<uint32_t>(frame.size()));
  frame[vxframe::kOffsetControl] = static_cast<uint8_t>(control);
  PutU16(frame, vxframe::kOffsetRecordCount, count);
  PutU16(frame, vxframe::kOffsetRecordLength, recordLength);
  PutU16(frame, vxframe::kOffsetTableCode, static_cast<uint32_t>(table));
  frame[vxframe::kOffsetScaleType] = EScaleType_N27;
  PutU16(frame, vxframe::kOffsetStatus, status);
  std::copy(data.begin(), data.end(), frame.begin() + vxframe::kHeaderSize);
  vxframe::SealCrc(frame);
  return frame;
}

ScaleState::ScaleState(std::vector<uint8_t> memory) : m_memory(std::move(memory)) {}

const ScaleState::TableHandlers& ScaleState::HandlersOf(int table) {
  static const TableHandlers kMemory{&ScaleState::ReadBlock, &ScaleState::WriteBlocks, &ScaleState::Refuse, &ScaleState::Refuse};
  static const TableHandlers kClock{&ScaleState::ReadClock, &ScaleState::SetClock, &ScaleState::Refuse, &ScaleState::Refuse};
  static const TableHandlers kRecords{&ScaleState::ReadRecord, &ScaleState::StoreRecords, &ScaleState::DeleteRecords,
                                      &ScaleState::ClearTable};
  if (table == kMemoryTable) return kMemory;
  if (table == kClockTable) return kClock;
  return kRecords;
}

std::vector<uint8_t> ScaleState::Apply(const ScaleRequest& request) {
  const TableHandlers& handlers = HandlersOf(request.table);
  switch (request.control) {
    case kControlRead: return (this->*handlers.read)(request);
    case kControlWrite:
    case kControlUpdate: return (this->*handlers.write)(request);
    case kControlKey: return (this->*handlers.deleteByKey)(request);
    case kControlClear: return (this->*handlers.clear)(request);
    default: return Refuse(request);
  }
}

std::vector<uint8_t> ScaleState::Answer(const std::vector<uint8_t>& frame) {
  const std::optional<ScaleRequest> request = ParseRequest(frame);
  // A frame the scale cannot read gets no answer, as on the wire.
  if (!request) return {};
  if (!m_lastApplied.empty() && frame == m_lastApplied) return m_lastReply;
  std::vector<uint8_t> reply = Apply(*request);
  if (request->control == kControlRead && reply.size() >= static_cast<size_t>(vxframe::kOverhead)) {
    vxframe::PutReadEcho(reply, GetU32(request->data, 0));
    vxframe::SealCrc(reply);
  }
  // Only a repeat of the request just before is a resend; anything between ends it.
  m_lastApplied.clear();
  if (ChangesTheScale(request->control)) {
    m_lastApplied = frame;
    m_lastReply = reply;
    try {
      Save(request->table == kMemoryTable, request->table == kClockTable, request->table != kMemoryTable && request->table != kClockTable);
    } catch (const SimulatorError& e) {
      std::fprintf(stderr, "n27: %s\n", e.what());
    }
  }
  return reply;
}

std::vector<uint8_t> ScaleState::Refuse(const ScaleRequest& request) {
  return ReplyFrame(request.control, request.table, kStatusRefused, 0, 0, {});
}

// --- the backup memory ---------------------------------------------------------------------

std::vector<uint8_t> ScaleState::ReadBlock(const ScaleRequest& request) {
  const uint32_t address = GetU32(request.data, 0);
  const uint64_t offset = address >= kMemoryStart ? address - kMemoryStart : UINT64_MAX;
  std::vector<uint8_t> block(kAddressSize + kBlockSize, 0);
  for (uint32_t i = 0; i < kAddressSize; ++i) block[i] = static_cast<uint8_t>(address >> (8 * i));
  // Past the end the scale names the address alone, under the end-of-data status.
  if (offset >= m_memory.size()) {
    block.resize(kAddressSize);
    return ReplyFrame(kControlRead, request.table, vxhost::kStatusEndOfData, 1, kAddressSize, block);
  }
  const size_t take = std::min<size_t>(kBlockSize, m_memory.size() - offset);
  std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(offset), take, block.begin() + kAddressSize);
  return ReplyFrame(kControlRead, request.table, 0, 1, static_cast<uint32_t>(block.size()), block);
}

// A restore arrives block by block from the start of the memory and ends with the closing
// record; only then does the written image replace the memory.
std::vector<uint8_t> ScaleState::WriteBlocks(const ScaleRequest& request) {
  const size_t length = request.recordLength;
  if (length < kAddressSize + kBlockSize) return Acknowledgement();
  for (size_t at = 0; at + length <= request.data.size(); at += length) {
    const uint32_t address = GetU32(std::span(request.data).subspan(at), 0);
    const uint8_t* contents = request.data.data() + at + kAddressSize;
    if (address == kClosingAddress) {
      m_memory = std::exchange(m_restoring, {});
      continue;
    }
    if (address < kMemoryStart) continue;
    const size_t offset = address - kMemoryStart;
    if (offset == 0) m_restoring.clear();
    if (m_restoring.size() < offset + kBlockSize) m_restoring.resize(offset + kBlockSize, 0);
    std::copy_n(contents, kBlockSize, m_restoring.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return Acknowledgement();
}

// --- the clock -------------------------------------------------------------------------------

std::vector<uint8_t> ScaleState::ReadClock(const ScaleRequest& request) {
  const _STSystemTime now = Clock();
  const std::vector<uint8_t> record = {static_cast<uint8_t>(now.wDay),        static_cast<uint8_t>(now.wMonth),
                                       static_cast<uint8_t>(now.wYear % 100), static_cast<uint8_t>(now.wHour),
                                       static_cast<uint8_t>(now.wMinute),     static_cast<uint8_t>(now.wSecond)};
  return ReplyFrame(request.control, request.table, 0, 1, kClockRecordSize, record);
}

// The clock runs on from the time set; a record that is no date leaves it as it is.
std::vector<uint8_t> ScaleState::SetClock(const ScaleRequest& request) {
  if (request.recordLength < kClockRecordSize || request.data.size() < kClockRecordSize) return Acknowledgement();
  const std::vector<uint8_t>& record = request.data;
  const _STSystemTime set = MakeSystemTime(static_cast<uint16_t>(2000 + record[2]), record[1], record[0], record[3], record[4], record[5]);
  if (set.wMonth < 1 || set.wMonth > 12 || set.wDay < 1 || set.wDay > 31) return Acknowledgement();
  m_clockOffsetSeconds = ToSeconds(set) - ToSeconds(COsSystemTime::GetSystemTime());
  return Acknowledgement();
}

_STSystemTime ScaleState::Clock() const { return FromSeconds(ToSeconds(COsSystemTime::GetSystemTime()) + m_clockOffsetSeconds); }

// --- the record tables -----------------------------------------------------------------------

// The record at the index the request names (its first four bytes), in key order; past
// the last one, the end-of-data status.
std::vector<uint8_t> ScaleState::ReadRecord(const ScaleRequest& request) {
  const uint32_t index = GetU32(request.data, 0);
  const auto found = m_tables.find(request.table);
  if (request.data.size() < kReadIndexSize || found == m_tables.end() || found->second.empty() ||
      (index >= found->second.size() && !m_endlessReads))
    return ReplyFrame(request.control, request.table, vxhost::kStatusEndOfData, 0, 0, {});
  const std::vector<uint8_t>& record = found->second[std::min<size_t>(index, found->second.size() - 1)];
  return ReplyFrame(request.control, request.table, 0, 1, static_cast<uint32_t>(record.size()), record);
}

std::vector<uint8_t> ScaleState::StoreRecords(const ScaleRequest& request) {
  const size_t length = request.recordLength;
  if (length == 0) return Acknowledgement();
  for (size_t at = 0; at + length <= request.data.size(); at += length)
    StoreRecord(request.table, std::vector<uint8_t>(request.data.begin() + static_cast<std::ptrdiff_t>(at),
                                                    request.data.begin() + static_cast<std::ptrdiff_t>(at + length)));
  return Acknowledgement();
}

std::vector<uint8_t> ScaleState::DeleteRecords(const ScaleRequest& request) {
  const size_t length = request.recordLength;
  const auto found = m_tables.find(request.table);
  if (length == 0 || found == m_tables.end()) return Acknowledgement();
  for (size_t at = 0; at + length <= request.data.size(); at += length) {
    const std::span<const uint8_t> keyRecord = std::span(request.data).subspan(at, length);
    std::erase_if(found->second, [&](const std::vector<uint8_t>& stored) {
      const RecordKey key = KeyOf(request.table, stored.size());
      return keyRecord.size() >= key.width && SameKey(KeyBytes(stored, key.width), KeyBytes(keyRecord, key.width));
    });
  }
  return Acknowledgement();
}

std::vector<uint8_t> ScaleState::ClearTable(const ScaleRequest& request) {
  m_tables.erase(request.table);
  return Acknowledgement();
}

void ScaleState::StoreRecord(int table, std::vector<uint8_t> record) {
  std::vector<std::vector<uint8_t>>& records = m_tables[table];
  const RecordKey key = KeyOf(table, record.size());
  const std::span<const uint8_t> name = KeyBytes(record, key.width);
  const auto place = std::lower_bound(records.begin(), records.end(), name, [&](const std::vector<uint8_t>& stored, std::span<const uint8_t> wanted) {
    return KeyLess(KeyBytes(stored, key.width), wanted, key.text);
  });
  if (place != records.end() && SameKey(KeyBytes(*place, key.width), name)) *place = std::move(record);
  else records.insert(place, std::move(record));
}

std::vector<std::vector<uint8_t>> ScaleState::Records(int table) const {
  const auto found = m_tables.find(table);
  return found == m_tables.end() ? std::vector<std::vector<uint8_t>>{} : found->second;
}

// Kept in the folder like any other change, so that a scale seeded this way and switched off
// and on again still holds the record.
void ScaleState::AddRecord(int table, std::vector<uint8_t> record) {
  StoreRecord(table, std::move(record));
  Save(false, false, true);
}

// --- the state in files ----------------------------------------------------------------------

void ScaleState::KeepIn(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw SimulatorError("--state " + vxhost::PathText(folder) + ": cannot make it a folder");
  m_folder = folder;
  Load();
  Save(true, true, true);
}

void ScaleState::Load() {
  const std::filesystem::path& folder = *m_folder;
  if (std::filesystem::exists(folder / kMemoryFile)) {
    const std::string bytes = ReadStateFile(folder / kMemoryFile);
    m_memory.assign(bytes.begin(), bytes.end());
  }
  if (std::filesystem::exists(folder / kClockFile)) {
    const nlohmann::json clock = ParseStateFile(folder / kClockFile);
    if (!clock.contains("offsetSeconds") || !clock["offsetSeconds"].is_number_integer())
      throw SimulatorError("scale state: " + vxhost::PathText(folder / kClockFile) + ": expected {\"offsetSeconds\": N}");
    m_clockOffsetSeconds = clock["offsetSeconds"].get<int64_t>();
  }
  if (std::filesystem::exists(folder / kTablesFile)) {
    const std::filesystem::path path = folder / kTablesFile;
    m_tables.clear();
    const nlohmann::json tables = ParseStateFile(path);
    for (const auto& [code, records] : tables.items()) {
      int table = 0;
      try {
        table = std::stoi(code);
      } catch (const std::exception&) {
        throw SimulatorError("scale state: " + vxhost::PathText(path) + ": table " + code + " is not a number");
      }
      const std::string where = vxhost::PathText(path) + ": table " + code;
      if (!records.is_array()) throw SimulatorError("scale state: " + where + " is not an array");
      for (const nlohmann::json& record : records) {
        if (!record.is_string()) throw SimulatorError("scale state: " + where + " holds a record that is not hex text");
        StoreRecord(table, RecordBytes(record.get<std::string>(), where));
      }
    }
  }
}

void ScaleState::Save(bool memory, bool clock, bool tables) const {
  if (!m_folder) return;
  if (memory) WriteStateFile(*m_folder / kMemoryFile, m_memory);
  if (clock) WriteStateJson(*m_folder / kClockFile, nlohmann::json{{"offsetSeconds", m_clockOffsetSeconds}});
  if (!tables) return;
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [table, records] : m_tables) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::vector<uint8_t>& record : records) list.push_back(RecordHex(record));
    json[std::to_string(table)] = std::move(list);
  }
  WriteStateJson(*m_folder / kTablesFile, json);
}

}  // namespace n27
