// Text fields of scale records: host texts are UTF-8, record texts are in the system charset.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame/coding.h"
#include "frame/record_io.h"

namespace vxn27 {

// The host's system charset name, copied when a converting command is built, so that a
// later change of the setting reaches only commands built afterwards.
std::string SystemCharset();

// A UTF-8 host text converted to charset; none (nullopt) when the text is null or does not
// convert. A text that converts to nothing is an empty string, not none.
std::optional<std::string> HostTextInCharset(const char* utf8, const std::string& charset);

// Converts a UTF-8 host text to charset and writes at most width bytes of it into the
// field. False (field untouched) when the text is null or does not convert.
bool PutHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset);

// As PutHostText, but the converted text replaces the whole field: what an earlier text left
// past its end is cleared. The field is untouched when the text does not convert.
bool ReplaceHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset);

// The field's text up to its first zero byte, converted to UTF-8, as a new[] text that
// passes to the caller. An empty field gives an empty text; null when it does not convert.
char* GetHostText(RecordReader& reader, size_t offset, size_t width, const std::string& charset);
// The same for a field's bytes already read.
char* GetHostText(std::span<const uint8_t> field, const std::string& charset);

// The bytes a text field's plain run is made of: printable ASCII (0x20 to 0x7E), or any but
// the zero byte that ends a field.
enum class PlainBytes { PrintableAscii, NonZero };

namespace plain_run {

constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

constexpr bool IsPlain(uint8_t byte, PlainBytes plain) {
  return plain == PlainBytes::NonZero ? byte != 0 : byte >= kFirstPrintable && byte <= kLastPrintable;
}

// The high bit of every byte of the chunk that ends a plain run. Each sum stays within its
// byte, so no carry reaches the next.
constexpr uint64_t RunEnds(uint64_t chunk, PlainBytes plain) {
  const uint64_t low7 = chunk & ~kHighBits;
  if (plain == PlainBytes::NonZero) return ~(low7 + ~kHighBits) & ~chunk & kHighBits;  // the zero bytes
  const uint64_t atLeastFirst = low7 + (0x80 - kFirstPrintable) * kEachByte;
  const uint64_t pastLast = low7 + (0x7F - kLastPrintable) * kEachByte;
  return (chunk | ~atLeastFirst | pastLast) & kHighBits;
}

}  // namespace plain_run

// Copies the field's leading bytes of the kind given to `to`, which has room for
// field.size() bytes (what it writes past the run is for the caller to overwrite), and
// returns how many there are. Eight bytes a step, and inline: text fields are most of a
// real-time record's work, and a field of letters outside ASCII has a run between each.
inline size_t CopyPlainRun(std::span<const uint8_t> field, PlainBytes plain, char* to) {
  auto* out = reinterpret_cast<uint8_t*>(to);
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= field.size(); at += sizeof(uint64_t)) {
    const uint64_t chunk = DecodeFixed64(field.data() + at);
    EncodeFixed64(out + at, chunk);
    if (const uint64_t ends = plain_run::RunEnds(chunk, plain); ends != 0) return at + std::countr_zero(ends) / 8;
  }
  for (; at < field.size() && plain_run::IsPlain(field[at], plain); ++at) out[at] = field[at];
  return at;
}

// What the host's conversion makes of each byte of a charset standing alone, asked of the
// host byte by byte, so that the text fields of a single-byte charset convert through a
// table instead of one host conversion each. A byte keeps its entry only when every text of
// bytes with entries converts through the host as their entries one after another: checked
// over every pair of such bytes, which is where a charset that joins a letter and its accent
// or reads two bytes as one character would differ; such a charset keeps no entries. A field
// with a byte without an entry is for the host to convert as a whole. A caller that writes
// printable ASCII as itself, beside the table, says so: the table then keeps its entries only
// when they agree.
//
// An entry is one word: the UTF-8 bytes in its low four bytes (the first lowest, the rest
// zero) and their count above them, so that a caller stores the four bytes whole into room
// to spare and moves on by the count. Zero is no entry.
class ByteConversions {
 public:
  static constexpr size_t kMaxLength = 4;  // the UTF-8 of one character
  static constexpr unsigned kLengthShift = 32;
  static uint32_t Utf8Of(uint64_t entry) { return static_cast<uint32_t>(entry); }
  static size_t LengthOf(uint64_t entry) { return static_cast<size_t>(entry >> kLengthShift); }

  ByteConversions(const std::string& charset, bool printableAsItself);
  uint64_t operator[](uint8_t byte) const { return m_entries[byte]; }

 private:
  bool PairsConvertAsTheirEntries(const std::string& charset) const;
  bool WritesPrintableAsItself() const;
  std::array<uint64_t, 256> m_entries{};
};

}  // namespace vxn27
