#include "frame/record_io.h"

#include <algorithm>
#include <cstring>

namespace vxn27 {

void RecordWriter::Put(size_t offset, size_t width, uint32_t value) {
  if (!InBounds(offset, width, m_record.size())) {
    m_ok = false;
    return;
  }
  uint8_t* field = m_record.data() + offset;
  switch (width) {
    case 1: EncodeFixed8(field, static_cast<uint8_t>(value)); break;
    case 2: EncodeFixed16(field, static_cast<uint16_t>(value)); break;
    // Stands for width 4, the only other width the typed puts pass.
    default: EncodeFixed32(field, static_cast<uint32_t>(value)); break;
  }
}

void RecordWriter::Text(size_t offset, size_t width, std::string_view text) {
  if (!InBounds(offset, width, m_record.size())) {
    m_ok = false;
    return;
  }
  // The shorter of text and field is copied, so a long text is cut at a byte count, which can
  // split a multi-byte character.
  std::memcpy(m_record.data() + offset, text.data(), std::min(text.size(), width));
}

void RecordWriter::Bytes(size_t offset, std::span<const uint8_t> bytes) {
  if (!InBounds(offset, bytes.size(), m_record.size())) {
    m_ok = false;
    return;
  }
  std::copy(bytes.begin(), bytes.end(), m_record.begin() + static_cast<ptrdiff_t>(offset));
}

void RecordWriter::Clear(size_t offset, size_t width) {
  if (!InBounds(offset, width, m_record.size())) {
    m_ok = false;
    return;
  }
  std::memset(m_record.data() + offset, 0, width);
}

void RecordReader::CopyShortRecord(const uint8_t* data) {
  uint8_t* copy = Storage();
  if (m_received > 0) std::memcpy(copy, data, m_received);
  std::memset(copy + m_received, 0, m_size - m_received);
  m_bytes = copy;
}

RecordReader::RecordReader(const RecordReader& other)
    : m_heap(other.m_heap), m_size(other.m_size), m_received(other.m_received), m_ok(other.m_ok) {
  if (ReadsInPlace()) {
    m_bytes = other.m_bytes;
    return;
  }
  uint8_t* copy = Storage();
  if (m_size <= kInlineSize) std::memcpy(copy, other.m_inline, m_size);
  m_bytes = copy;
}

uint8_t* RecordReader::Storage() {
  if (m_size <= kInlineSize) return m_inline;
  if (m_heap.size() != m_size) m_heap.resize(m_size);
  return m_heap.data();
}

std::string_view RecordReader::Text(size_t offset, size_t width) {
  if (!InBounds(offset, width, m_size)) {
    m_ok = false;
    return {};
  }
  const char* field = reinterpret_cast<const char*>(m_bytes + offset);
  const void* end = std::memchr(field, '\0', width);
  return {field, end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width};
}

}  // namespace vxn27
