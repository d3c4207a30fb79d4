// Checked writing and reading of the scale's fixed-size records.
//
// The rule for a field outside the record: a put writes nothing and a get returns zero
// (an empty text), and ok() turns false. A table's layout is constants, so there that only
// happens through a layout mistake, and debug and sanitizer builds (the test builds) stop
// at it: OwnedRecord::Release for a record handed to the host, CheckInLayout for a record
// read, or written into a buffer of the caller's. Readers of framed input whose length
// comes from the bytes themselves (a reply, a packet) check ok() or the length instead.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "frame/coding.h"

namespace vxn27 {

// True when [offset, offset + length) lies within size bytes; cannot overflow.
constexpr bool InBounds(size_t offset, size_t length, size_t size) {
  return length <= size && offset <= size - length;
}

// The byte count of a record the host hands in with an int length; a negative length
// counts as no bytes.
constexpr size_t ReceivedLength(int length) { return length > 0 ? static_cast<size_t>(length) : 0; }

class RecordWriter {
 public:
  explicit RecordWriter(std::span<uint8_t> record) : m_record(record) {}

  // Each put takes a value of its field's own width, so that a caller with a wider value
  // cuts it where it calls. Signed values go in two's complement.
  void U8(size_t offset, uint8_t value) { Put(offset, 1, value); }
  void U16(size_t offset, uint16_t value) { Put(offset, 2, value); }
  void U32(size_t offset, uint32_t value) { Put(offset, 4, value); }
  void I8(size_t offset, int8_t value) { Put(offset, 1, static_cast<uint8_t>(value)); }
  void I16(size_t offset, int16_t value) { Put(offset, 2, static_cast<uint16_t>(value)); }
  void I32(size_t offset, int32_t value) { Put(offset, 4, static_cast<uint32_t>(value)); }
  // Copies at most width bytes of text; the zero-filled rest pads it, and a text that fills
  // the field has no terminator. Bytes already in the field past the text stay.
  void Text(size_t offset, size_t width, std::string_view text);
  void Bytes(size_t offset, std::span<const uint8_t> bytes);
  void Clear(size_t offset, size_t width);

  size_t size() const { return m_record.size(); }
  bool ok() const { return m_ok; }

 private:
  void Put(size_t offset, size_t width, uint32_t value);
  std::span<uint8_t> m_record;
  bool m_ok = true;
};

// Ends the writing of a table record into a buffer of the caller's; see OwnedRecord::Release.
inline void CheckInLayout([[maybe_unused]] const RecordWriter& writer) {
  assert(writer.ok() && "a field was written outside the record");
}

// A zero-filled record of a fixed size that is handed to the host as a new[] buffer.
class OwnedRecord {
 public:
  explicit OwnedRecord(size_t size) : m_size(size), m_bytes(new uint8_t[size]()), m_writer({m_bytes.get(), size}) {}
  RecordWriter& writer() { return m_writer; }
  const uint8_t* data() const { return m_bytes.get(); }
  // Hands the buffer to the caller (freed with delete[]) and returns its length. A put
  // outside the record is a layout mistake, stopped here in debug and sanitizer builds.
  int Release(unsigned char** out) {
    CheckInLayout(m_writer);
    *out = m_bytes.release();
    return static_cast<int>(m_size);
  }

 private:
  size_t m_size;
  std::unique_ptr<uint8_t[]> m_bytes;
  RecordWriter m_writer;
};

// Reads a record of a layout's size: bytes that cover the layout where they are (they must
// outlive the reader), fewer through a zero-padded copy. A short record reads as if padded
// with zeros, bytes past the layout are ignored, and nothing reads past the bytes received.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t length, size_t layoutSize)
      : m_size(layoutSize), m_received(data ? std::min(length, layoutSize) : 0) {
    if (ReadsInPlace()) m_bytes = data;
    else CopyShortRecord(data);
  }
  RecordReader(std::span<const uint8_t> data, size_t layoutSize) : RecordReader(data.data(), data.size(), layoutSize) {}
  // A copy reads the same received bytes, or its own copy of a short record.
  RecordReader(const RecordReader& other);
  RecordReader& operator=(const RecordReader&) = delete;

  uint8_t U8(size_t offset) { return static_cast<uint8_t>(Get(offset, 1)); }
  uint16_t U16(size_t offset) { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t U32(size_t offset) { return static_cast<uint32_t>(Get(offset, 4)); }
  int8_t I8(size_t offset) { return static_cast<int8_t>(U8(offset)); }
  int16_t I16(size_t offset) { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) { return static_cast<int32_t>(U32(offset)); }
  // The field's bytes up to its first zero byte.
  std::string_view Text(size_t offset, size_t width);
  std::span<const uint8_t> Bytes(size_t offset, size_t width);

  size_t size() const { return m_size; }
  // Bytes of the record that were really received (the rest is padding).
  size_t received() const { return m_received; }
  bool ok() const { return m_ok; }

 private:
  uint32_t Get(size_t offset, size_t width);
  template <size_t Covered>
  friend class CoveringRecordReader;
  bool ReadsInPlace() const { return m_size > 0 && m_received == m_size; }
  // Where a short record is copied to: the inline buffer or the heap, by the layout's size.
  uint8_t* Storage();
  void CopyShortRecord(const uint8_t* data);
  // Records are read by the thousand, real-time ones one per packet: whole ones are not
  // copied, short ones of the common sizes without an allocation, and only their padding is
  // zeroed.
  static constexpr size_t kInlineSize = 160;
  uint8_t m_inline[kInlineSize];
  std::vector<uint8_t> m_heap;
  const uint8_t* m_bytes;
  size_t m_size;
  size_t m_received;
  bool m_ok = true;
};

// Ends the reading of a table record: a get outside the layout is a layout mistake,
// stopped here in debug and sanitizer builds.
inline void CheckInLayout([[maybe_unused]] const RecordReader& reader) {
  assert(reader.ok() && "a field was read outside the record's layout");
}

// Inline: real-time records read some forty fields a packet.
inline std::span<const uint8_t> RecordReader::Bytes(size_t offset, size_t width) {
  if (!InBounds(offset, width, m_size)) {
    m_ok = false;
    return {};
  }
  return {m_bytes + offset, width};
}

// A field of 1, 2 or 4 bytes whose bytes are known to be there.
inline uint32_t DecodeField(const uint8_t* field, size_t width) {
  switch (width) {
    case 1: return DecodeFixed8(field);
    case 2: return DecodeFixed16(field);
    default: return DecodeFixed32(field);
  }
}

inline uint32_t RecordReader::Get(size_t offset, size_t width) {
  if (!InBounds(offset, width, m_size)) {
    m_ok = false;
    return 0;
  }
  return DecodeField(m_bytes + offset, width);
}

// The reader of a family of layouts that all begin with the same Covered bytes of fields
// (the real-time records' common fields): made for a layout of at least that size, it
// holds those bytes whatever the record's own layout, so a field within them needs no test,
// and at a constant offset the compiler leaves none. A field past them is tested as
// RecordReader tests it, under the same rule. Real-time records read some forty fields a
// packet, nearly all of them within their common fields.
template <size_t Covered>
class CoveringRecordReader : public RecordReader {
 public:
  CoveringRecordReader(std::span<const uint8_t> data, size_t layoutSize)
      : RecordReader(data, std::max(layoutSize, Covered)) {}

  uint8_t U8(size_t offset) { return static_cast<uint8_t>(Get(offset, 1)); }
  uint16_t U16(size_t offset) { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t U32(size_t offset) { return Get(offset, 4); }
  int8_t I8(size_t offset) { return static_cast<int8_t>(U8(offset)); }
  int16_t I16(size_t offset) { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) { return static_cast<int32_t>(U32(offset)); }
  std::span<const uint8_t> Bytes(size_t offset, size_t width) {
    if (InBounds(offset, width, Covered)) return {m_bytes + offset, width};
    return RecordReader::Bytes(offset, width);
  }

 private:
  uint32_t Get(size_t offset, size_t width) {
    if (InBounds(offset, width, Covered)) return DecodeField(m_bytes + offset, width);
    return RecordReader::Get(offset, width);
  }
};

}  // namespace vxn27
