// The fields of a record layout as data: where each field lies, how its bytes read, and
// the host property the plug-in reads it into. A layout lists its fields beside its offset
// constants and from them, and checks at compile time that the list covers the record
// byte for byte; n27's explain prints the same lists, so what it shows is what the record
// code reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vxn27 {

enum class FieldType : uint8_t {
  U8, U16, U32, I8, I16, I32,  // little-endian integers
  Text,      // bytes up to the first zero, converted from the records' charset
  Bytes,     // bytes as they are: card numbers, echoed header bytes, a CRC
  Date,      // day, month, year in the century, hour, minute, second: a signed byte each
  Reserved,  // bytes the plug-in does not read
};

// The width a field of the type has; 0 for texts, bytes and reserved bytes, which take any.
constexpr size_t FixedWidth(FieldType type) {
  switch (type) {
    case FieldType::U8: case FieldType::I8: return 1;
    case FieldType::U16: case FieldType::I16: return 2;
    case FieldType::U32: case FieldType::I32: return 4;
    case FieldType::Date: return 6;
    default: return 0;
  }
}

enum class FieldRole : uint8_t {
  Plain,
  // The field of a repeated slot that says whether the slot holds an entry: zero means
  // empty, and an empty slot makes no host object.
  SlotPresence,
  // A password: shown only when asked for.
  Secret,
};

struct RecordField {
  std::string_view name;
  size_t offset;
  size_t width;
  FieldType type;
  // Where the plug-in puts the field's value: paths into the host object's JSON form,
  // comma-separated. A segment is a key, an index, "Key=Value" for the element of a list
  // with that value, or "#" for the object made from the field's slot. Empty: no property
  // (padding, reserved bytes, or a field that only selects how the record reads).
  std::string_view property = {};
  FieldRole role = FieldRole::Plain;
  uint8_t slot = 0;  // 1, 2, ... for the fields of a repeated slot; 0 for the others
};

// True when the fields follow one another from offset 0, without a gap or an overlap, end
// at size, and every number or date field has its type's width.
constexpr bool TilesRecord(std::span<const RecordField> fields, size_t size) {
  size_t next = 0;
  for (const RecordField& field : fields) {
    if (field.offset != next || field.width == 0) return false;
    const size_t fixedWidth = FixedWidth(field.type);
    if (fixedWidth != 0 && fixedWidth != field.width) return false;
    next += field.width;
  }
  return next == size;
}

// The end of the last field.
constexpr size_t FieldsEnd(std::span<const RecordField> fields) {
  return fields.empty() ? 0 : fields.back().offset + fields.back().width;
}

// A layout's fields from parts written apart (a part several layouts share, then each
// one's own), in order.
template <size_t... N>
constexpr auto JoinFields(const std::array<RecordField, N>&... parts) {
  std::array<RecordField, (N + ...)> fields{};
  size_t next = 0;
  ((next = static_cast<size_t>(std::copy(parts.begin(), parts.end(), fields.begin() + next) - fields.begin())), ...);
  return fields;
}

// The fields of one repeated slot: the slot's own field list moved to its offset and
// numbered as slot `slot`.
template <size_t N>
constexpr std::array<RecordField, N> SlotFields(const std::array<RecordField, N>& slotLayout, size_t offset,
                                                uint8_t slot) {
  std::array<RecordField, N> fields = slotLayout;
  for (RecordField& field : fields) {
    field.offset += offset;
    field.slot = slot;
  }
  return fields;
}

}  // namespace vxn27
