/*
 * Converts text between the host's UTF-8 and the charset of a record field, in both directions.
 * Writing converts the whole text first and touches the field only once that has succeeded;
 * reading cuts the field at its first zero byte before converting. Each conversion goes through
 * COsEncoding, whose returned buffer is freed here or passed on to the caller. The byte table is
 * filled by single-byte conversions, then tested as a whole, and emptied if a test fails.
 */
#include "frame/record_text.h"

#include <cstring>
#include <memory>

#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace vxn27 {

std::string SystemCharset() {
  const char* charset = CGeneralSettings::GetInstance()->SysCharset();
  return charset ? charset : "";
}

std::optional<std::string> HostTextInCharset(const char* utf8, const std::string& charset) {
  if (utf8 == nullptr) return std::nullopt;
  char* converted = nullptr;
  const int length = COsEncoding::UTF8ToAnsi(utf8, charset.c_str(), &converted);
  // Takes ownership before the checks below, so that a failing return frees the buffer too.
  std::unique_ptr<char[]> owned(converted);
  if (length < 0 || converted == nullptr) return std::nullopt;
  return std::string(converted, static_cast<size_t>(length));
}

bool PutHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset) {
  const std::optional<std::string> converted = HostTextInCharset(utf8, charset);
  if (!converted) return false;
  writer.Text(offset, width, *converted);
  return true;
}

bool ReplaceHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset) {
  const std::optional<std::string> converted = HostTextInCharset(utf8, charset);
  if (!converted) return false;
  // Text leaves old bytes past its end: without this, "AB" written over "WXYZ" would read back as
  // "ABYZ".
  writer.Clear(offset, width);
  writer.Text(offset, width, *converted);
  return true;
}

char* GetHostText(RecordReader& reader, size_t offset, size_t width, const std::string& charset) {
  return GetHostText(reader.Bytes(offset, width), charset);
}

char* GetHostText(std::span<const uint8_t> field, const std::string& charset) {
  const char* bytes = reinterpret_cast<const char*>(field.data());
  const void* zero = field.empty() ? nullptr : std::memchr(bytes, '\0', field.size());
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : field.size();
  // A field outside the layout also ends here, since Bytes gives an empty span for it.
  if (length == 0) return new char[1]();
  char* converted = nullptr;
  if (COsEncoding::AnsiToUTF8(bytes, static_cast<int>(length), charset.c_str(), &converted) < 0) {
    delete[] converted;
    return nullptr;
  }
  return converted;
}

namespace {

void AppendEntry(std::string& text, uint64_t entry) {
  uint8_t utf8[ByteConversions::kMaxLength];
  // Stores four bytes whatever the count, so the buffer needs the full kMaxLength; only the
  // counted ones are appended.
  EncodeFixed32(utf8, ByteConversions::Utf8Of(entry));
  text.append(reinterpret_cast<const char*>(utf8), ByteConversions::LengthOf(entry));
}

}  // namespace

ByteConversions::ByteConversions(const std::string& charset, bool printableAsItself) {
  // Byte 0 ends every field, so it is never looked up.
  for (size_t byte = 1; byte < m_entries.size(); ++byte) {
    const char alone = static_cast<char>(byte);
    char* converted = nullptr;
    const int length = COsEncoding::AnsiToUTF8(&alone, 1, charset.c_str(), &converted);
    std::unique_ptr<char[]> owned(converted);
    // Bounds the copy into utf8 below; a skipped byte keeps its zero entry.
    if (length < 1 || static_cast<size_t>(length) > kMaxLength) continue;
    uint8_t utf8[kMaxLength] = {};
    std::memcpy(utf8, converted, static_cast<size_t>(length));
    // A byte converting to C3 A9 gets 0x20000A9C3: count 2 above, C3 lowest.
    m_entries[byte] = DecodeFixed32(utf8) | static_cast<uint64_t>(length) << kLengthShift;
  }
  // Both tests read the finished entries, so they follow the loop.
  if (!PairsConvertAsTheirEntries(charset) || (printableAsItself && !WritesPrintableAsItself())) m_entries = {};
}

bool ByteConversions::PairsConvertAsTheirEntries(const std::string& charset) const {
  std::string pairs;
  std::string expected;
  for (size_t first = 1; first < m_entries.size(); ++first) {
    if (m_entries[first] == 0) continue;
    for (size_t second = 1; second < m_entries.size(); ++second) {
      if (m_entries[second] == 0) continue;
      pairs += static_cast<char>(first);
      pairs += static_cast<char>(second);
      AppendEntry(expected, m_entries[first]);
      AppendEntry(expected, m_entries[second]);
    }
  }
  char* converted = nullptr;
  // One host call covers every pair: at most 255 * 255 * 2 = 130050 bytes.
  const int length = COsEncoding::AnsiToUTF8(pairs.data(), static_cast<int>(pairs.size()), charset.c_str(), &converted);
  std::unique_ptr<char[]> owned(converted);
  return length >= 0 && converted != nullptr && std::string_view(converted, static_cast<size_t>(length)) == expected;
}

bool ByteConversions::WritesPrintableAsItself() const {
  // For 'A' the entry must be 0x100000041, one byte equal to itself.
  for (size_t byte = ' '; byte <= '~'; ++byte)
    if (m_entries[byte] != (byte | uint64_t{1} << kLengthShift)) return false;
  return true;
}

}  // namespace vxn27
