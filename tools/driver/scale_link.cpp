/*
 * Carries packages to a scale over one connection and sends a package again until its reply passes
 * the checks or the tries run out. Exchange runs the loop and the pauses; Attempt connects when
 * needed, sends, receives and judges the reply, giving back a failure in words rather than
 * throwing it. The bytes pass through TracedSocket, which hands what went over the wire to
 * FrameTrace, where secrets are masked before a line is written. m_connected tells the next
 * attempt whether to connect afresh, and the last accepted read is kept so that a table that
 * repeats itself is noticed.
 */
#include "driver/scale_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>

#include "driver/cancel.h"
#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/enums.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

// With three tries a failing package costs two of these pauses on top of its time-outs; none
// follows the last attempt.
constexpr uint32_t kRetryPauseMs = 1000;
using vxhost::kStatusClassMask;
using vxhost::kStatusEndOfData;

// Fields of records that carry a secret: the password tables whole, the password of a
// Brisken user record and of a VIP record.
struct SecretField {
  uint32_t table;
  // An entry with a length matches records of exactly that length, so another record layout of the
  // same table needs an entry of its own.
  uint32_t recordLength;  // 0: any
  // Counted from the start of the record, not of the frame.
  size_t offset;
  size_t width;  // 0: the whole record
};
// The entry for table 204 masks bytes 22 to 27 of a 28-byte record, up to its end; the one for
// table 911 masks bytes 10 to 12 of 114.
constexpr SecretField kSecrets[] = {
    {800, 0, 0, 0}, {801, 0, 0, 0}, {804, 0, 0, 0}, {204, 28, 22, 6}, {911, 114, 10, 3},
};

std::string SocketWords(ESocketError error) {
  switch (error) {
    case ESocketError_Timeout: return "time-out";
    case ESocketError_Refused: return "connection refused";
    case ESocketError_Reset: return "connection reset";
    case ESocketError_Closed: return "connection closed";
    case ESocketError_None: return "no error";
    default: return "socket error";
  }
}

// Gives "time-out = " and the number, so that a report keeps the exact code where several share
// the words "socket error".
std::string Numbered(const std::string& words, long long number) { return words + " = " + std::to_string(number); }

std::string Hex16(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// The frame's bytes in hex with its secret fields, and then its CRC, as "**".
std::string MaskedHex(std::span<const uint8_t> frame) {
  // A frame too short for a header and CRC has no table code to look up, so it is written as it
  // came.
  if (frame.size() < static_cast<size_t>(vxframe::kOverhead)) return ToHex(frame);
  const uint32_t table = vxframe::GetU16(frame, vxframe::kOffsetTableCode);
  const uint32_t count = vxframe::GetU16(frame, vxframe::kOffsetRecordCount);
  const uint32_t length = vxframe::GetU16(frame, vxframe::kOffsetRecordLength);
  std::vector<bool> secret(frame.size(), false);
  bool any = false;
  for (const SecretField& field : kSecrets) {
    if (field.table != table || (field.recordLength != 0 && field.recordLength != length)) continue;
    // The count and length come from the frame itself and may claim more than it holds; the inner
    // loop therefore stops at the last byte before the CRC.
    for (uint32_t record = 0; record < count; ++record) {
      const size_t start = vxframe::kHeaderSize + static_cast<size_t>(record) * length;
      const size_t from = start + field.offset;
      const size_t to = field.width == 0 ? start + length : from + field.width;
      for (size_t at = from; at < to && at + vxframe::kCrcSize < frame.size(); ++at) secret[at] = any = true;
    }
  }
  // The CRC is masked along with a secret and stays readable in frames that have none.
  if (any) secret[frame.size() - 1] = secret[frame.size() - 2] = true;
  std::string hex;
  for (size_t at = 0; at < frame.size();) {
    if (!secret[at]) {
      hex += ToHex(frame.subspan(at, 1));
      ++at;
      continue;
    }
    // A run of secret bytes becomes a single "**", whatever its length: a frame of table 800 shows
    // its header and then one "**" for all its records and the CRC. The text's length therefore no
    // longer gives the frame's length.
    hex += "**";
    while (at < frame.size() && secret[at]) ++at;
  }
  return hex;
}

std::string Now() {
  using namespace std::chrono;
  // The standard library's calendar, so that no platform's gmtime variant is needed.
  const auto now = floor<milliseconds>(system_clock::now());
  // Rounding down to midnight keeps the rest between 0 and 24 hours, which splits cleanly into
  // hours, minutes, seconds and milliseconds of UTC.
  const auto today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss<milliseconds> time{now - today};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace

std::string StatusWords(uint32_t status) {
  // The class bits alone decide, so statuses that differ in their lower bits get the same words;
  // callers add the full number.
  switch (status & kStatusClassMask) {
    case 0: return "accepted";
    case kStatusEndOfData: return "end of data";
    default: return "refused (class " + Hex16(status & kStatusClassMask) + ")";
  }
}

// --- the trace ---------------------------------------------------------------------------------

FrameTrace::FrameTrace(const std::string& path)
    : m_path(path.empty() ? path : PathText(std::filesystem::absolute(FilePath(path)))) {}

void FrameTrace::Frame(const char* direction, std::span<const uint8_t> frame) {
  if (m_path.empty()) return;
  // The first frame empties a file left by an earlier run; later frames find it open and are
  // appended.
  if (!m_file.is_open()) m_file.open(FilePath(m_path), std::ios::binary | std::ios::trunc);
  if (!m_file.is_open()) throw InputError("--trace " + m_path + ": " + std::strerror(errno));
  nlohmann::ordered_json line = {{"time", Now()}, {"dir", direction}};
  // Header fields are read from whole frames alone. A lone acknowledgement is marked as such, and
  // any other short piece gets just its time, direction and bytes.
  if (frame.size() == 1 && frame[0] == vxframe::kAck) {
    line["ack"] = true;
  } else if (frame.size() >= static_cast<size_t>(vxframe::kOverhead)) {
    line["table"] = vxframe::GetU16(frame, vxframe::kOffsetTableCode);
    line["control"] = frame[vxframe::kOffsetControl];
    line["records"] = vxframe::GetU16(frame, vxframe::kOffsetRecordCount);
    line["status"] = vxframe::GetU16(frame, vxframe::kOffsetStatus);
  }
  line["bytes"] = MaskedHex(frame);
  const std::string text = line.dump() + "\n";
  m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed line by line, so the trace is complete up to the last frame even when the program ends
  // abruptly.
  m_file.flush();
}

int TracedSocket::SendData(const unsigned char* data, int length, int timeoutMs) {
  const int sent = CVXSocket::SendData(data, length, timeoutMs);
  // Traces the bytes the socket reports as sent, not those asked for; a send that failed leaves no
  // line.
  if (sent > 0) m_trace.Frame("send", {data, static_cast<size_t>(sent)});
  return sent;
}

int TracedSocket::RecvData(unsigned char** reply, int timeoutMs) {
  const int received = CVXSocket::RecvData(reply, timeoutMs);
  if (received > 0 && *reply != nullptr) m_trace.Frame("recv", {*reply, static_cast<size_t>(received)});
  return received;
}

// --- the link --------------------------------------------------------------------------------

ScaleLink::ScaleLink(const ScaleAddress& address, FrameTrace& trace) : m_address(address), m_socket(trace) {}

// A failure to connect, send or receive leaves m_connected false, so the next attempt opens a new
// connection. A reply that arrives but is judged bad keeps the connection, and the package is sent
// again over it.
std::string ScaleLink::Attempt(std::span<const uint8_t> package, bool read, ScaleReply* reply) {
  const CTechnicalSettings& settings = *CTechnicalSettings::GetInstance();
  if (!m_connected) {
    if (m_socket.Connect(m_address.host.c_str(), m_address.port, settings.SendTimeout()) != 0)
      return "cannot connect to the scale at " + m_address.host + ":" + std::to_string(m_address.port) + " (" +
             Numbered(SocketWords(m_socket.GetSocketError()), m_socket.GetSocketError()) + ")";
    m_connected = true;
  }
  if (m_socket.SendData(package.data(), static_cast<int>(package.size()), settings.SendTimeout()) <= 0) {
    m_connected = false;
    return "sending failed (" + Numbered(SocketWords(m_socket.GetSocketError()), m_socket.GetSocketError()) + ")";
  }
  unsigned char* received = nullptr;
  const int length = m_socket.RecvData(&received, settings.ReceiveTimeout());
  // Takes over the received buffer at once, so that every return below frees it.
  const std::unique_ptr<unsigned char[]> owned(received);
  if (length <= 0) {
    m_connected = false;
    return "no reply (" + Numbered(SocketWords(m_socket.GetSocketError()), m_socket.GetSocketError()) + ")";
  }
  const std::span<const uint8_t> bytes(received, static_cast<size_t>(length));
  // For a write the lone acknowledgement is full success and *reply stays empty. A read expects a
  // record, so there ReplyMismatch decides.
  if (bytes.size() == 1 && bytes[0] == vxframe::kAck) return read ? ReplyMismatch(package, bytes) : "";
  // The length is settled before the CRC and the header fields are relied on: the frame must be
  // exactly its overhead plus the data length it states.
  if (bytes.size() < static_cast<size_t>(vxframe::kOverhead) || bytes.size() != vxframe::kOverhead + vxframe::DataLength(bytes))
    return Numbered("a reply of the wrong length", length);
  if (!vxframe::CrcHolds(bytes)) return "a reply whose CRC does not hold";
  if (std::string mismatch = ReplyMismatch(package, bytes); !mismatch.empty()) return mismatch;
  if (std::string repeated = RepeatedRecord(package, bytes); !repeated.empty()) return repeated;
  const uint32_t status = vxframe::GetU16(bytes, vxframe::kOffsetStatus);
  // End of data is a normal outcome for a read alone; a write answered with that status counts as
  // failed.
  const bool endOfData = read && (status & kStatusClassMask) == kStatusEndOfData;
  if ((status & kStatusClassMask) != 0 && !endOfData) return "scale status " + Hex16(status) + ", " + Numbered(StatusWords(status), status);
  reply->frame.assign(bytes.begin(), bytes.end());
  reply->endOfData = endOfData;
  if (read) {
    // Stored after all checks have passed, so RepeatedRecord compares with an accepted reply.
    // Writes leave the stored pair as it is.
    m_lastReadRequest.assign(package.begin(), package.end());
    m_lastReadReply = reply->frame;
  }
  return "";
}

// Compares data, not whole frames, since the headers may differ. If record 4 of a table was read
// last and record 5 now brings the same bytes, the reply is a repeat; the same bytes for record 4
// asked again are not, as the index before would have to be 3.
std::string ScaleLink::RepeatedRecord(std::span<const uint8_t> package, std::span<const uint8_t> reply) const {
  const std::span<const uint8_t> before(m_lastReadRequest), answered(m_lastReadReply);
  if (before.size() < static_cast<size_t>(vxframe::kOverhead) || package.size() < static_cast<size_t>(vxframe::kOverhead) ||
      vxframe::DataLength(reply) == 0)
    return "";
  const uint32_t table = vxframe::GetU16(package, vxframe::kOffsetTableCode);
  const uint32_t index = vxframe::GetU32(package.subspan(vxframe::kHeaderSize), 0);
  const uint32_t indexBefore = vxframe::GetU32(before.subspan(vxframe::kHeaderSize), 0);
  // Index 0 has no record before it, and index - 1 would wrap round to the largest 32-bit value.
  if (vxframe::GetU16(before, vxframe::kOffsetTableCode) != table || index == 0 || indexBefore != index - 1) return "";
  const auto records = [](std::span<const uint8_t> frame) { return frame.subspan(vxframe::kHeaderSize, vxframe::DataLength(frame)); };
  if (vxframe::DataLength(answered) != vxframe::DataLength(reply) || !std::ranges::equal(records(answered), records(reply))) return "";
  return "the same record as the read of record " + std::to_string(indexBefore) + " (a table that does not end)";
}

// An empty failure text from Attempt ends the loop. Every other outcome, a refusal by the scale
// included, uses up a try, and the final error carries the reason of the last one.
ScaleReply ScaleLink::Exchange(std::span<const uint8_t> package, const std::string& what) {
  const bool read = package.size() > vxframe::kOffsetControl && package[vxframe::kOffsetControl] == EControl_Read;
  // A setting below 1 still gives one attempt.
  const int tries = std::max(1, CTechnicalSettings::GetInstance()->TryTimes());
  std::string failure;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (attempt == 1) {
      CancelScope::ThrowIfRequested(what + " was not sent");
    } else {
      // From the second attempt on the scale may already have applied the package, so the report
      // no longer says it was not sent. The check is repeated after the pause so that a stop asked
      // for meanwhile prevents the resend.
      CancelScope::ThrowIfRequested(what + " was not acknowledged");
      // Counts over the life of the link, not per package.
      ++m_resends;
      COsThread::Sleep(kRetryPauseMs);
      CancelScope::ThrowIfRequested(what + " was not acknowledged");
    }
    ScaleReply reply;
    failure = Attempt(package, read, &reply);
    if (failure.empty()) return reply;
    // The scale answers a resend of the request it applied last without applying it again,
    // so a package is sent again also when its reply was lost.
    if (!m_connected) m_socket.ShutDown();
  }
  throw ScaleError(what + " was not acknowledged after " + std::to_string(tries) + (tries == 1 ? " attempt: " : " attempts: ") + failure);
}

}  // namespace n27
