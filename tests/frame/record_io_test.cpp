#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame/record_io.h"
#include "frame/record_text.h"
#include "support/hex.h"

using vxn27::OwnedRecord;
using vxn27::RecordReader;
using vxn27::RecordWriter;
using vxtest::Hex;
using vxtest::ToHex;

namespace {

TEST(RecordIo, LittleEndianFieldsCutToWidth) {
  struct Case {
    int width;
    int64_t value;
    const char* bytes;
  };
  const Case cases[] = {
      {1, 0x1FF, "ff"},         {2, 0x12345, "45 23"},          {2, -1, "ff ff"},
      {4, 207, "cf 00 00 00"},  {4, -2, "fe ff ff ff"},          {4, 0x1'0000'0001, "01 00 00 00"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record(4, 0);
    RecordWriter writer(record);
    if (c.width == 1) writer.I8(0, static_cast<int8_t>(c.value));
    else if (c.width == 2) writer.I16(0, static_cast<int16_t>(c.value));
    else writer.I32(0, static_cast<int32_t>(c.value));
    EXPECT_EQ(c.bytes, ToHex(record.data(), static_cast<size_t>(c.width)));
    RecordReader reader(record, 4);
    const uint32_t read = c.width == 1 ? reader.U8(0) : c.width == 2 ? reader.U16(0) : reader.U32(0);
    const uint64_t mask = c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1;
    EXPECT_EQ(static_cast<uint64_t>(c.value) & mask, read);
  }
}

TEST(RecordIo, TextFieldsPadCutAndStopAtZero) {
  std::vector<uint8_t> record(8, 0);
  RecordWriter writer(record);
  writer.Text(0, 4, "abcdef");  // cut, no terminator
  writer.Text(4, 4, "xy");
  EXPECT_EQ("61 62 63 64 78 79 00 00", ToHex(record));
  RecordReader reader(record, 8);
  EXPECT_EQ("abcdxy", std::string(reader.Text(0, 8)));
  EXPECT_EQ("abcd", std::string(reader.Text(0, 4)));
  EXPECT_TRUE(reader.ok());
}

TEST(RecordIo, OutsideTheRecordWritesNothingAndReadsZero) {
  std::vector<uint8_t> record(4, 0);
  RecordWriter writer(record);
  writer.U32(1, 0xFFFFFFFF);
  writer.Text(SIZE_MAX, 2, "ab");
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ("00 00 00 00", ToHex(record));
  RecordReader reader(record, 4);
  EXPECT_EQ(0u, reader.U16(3));
  EXPECT_EQ(0u, reader.U32(SIZE_MAX - 1));
  EXPECT_FALSE(reader.ok());
}

// Test builds keep assertions on: a table whose layout puts a field outside its record
// stops there instead of handing the host a record with the field missing.
TEST(RecordIoDeathTest, LayoutMistakesStopDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  OwnedRecord record(4);
  record.writer().U16(3, 0x0102);
  EXPECT_FALSE(record.writer().ok());
  unsigned char* released = nullptr;
  EXPECT_DEATH(record.Release(&released), "written outside the record");

  std::vector<uint8_t> buffer(4, 0);
  RecordWriter writer(buffer);
  writer.Text(2, 4, "ab");
  EXPECT_DEATH(vxn27::CheckInLayout(writer), "written outside the record");

  RecordReader reader(buffer, 4);
  vxn27::CheckInLayout(reader);  // every read so far within the layout
  EXPECT_EQ(0u, reader.U32(1));
  EXPECT_DEATH(vxn27::CheckInLayout(reader), "read outside the record's layout");
#endif
}

TEST(RecordIo, ShortRecordReadsAsZeroPadded) {
  const std::vector<uint8_t> bytes = Hex("cf 00 00 00 07 08");
  RecordReader reader(bytes.data(), bytes.size() - 1, 8);  // one byte short of its six
  EXPECT_EQ(207u, reader.U32(0));
  EXPECT_EQ(7u, reader.U16(4));  // the missing byte reads as 0
  EXPECT_EQ(0u, reader.U16(6));
  EXPECT_EQ(5u, reader.received());
  RecordReader none(nullptr, 10, 4);
  EXPECT_EQ(0u, none.U32(0));
  RecordReader longer(bytes, 2);  // bytes past the layout are ignored
  EXPECT_EQ(0u, longer.U16(2));
  EXPECT_FALSE(longer.ok());
}

// Small layouts are copied in place, large ones on the heap; both read and pad alike, and
// a copied reader keeps its own bytes.
TEST(RecordIo, SmallAndLargeLayoutsReadAlike) {
  for (size_t layout : {160u, 161u, 4096u}) {
    std::vector<uint8_t> bytes(layout - 1, 0);
    bytes[0] = 0x11;
    bytes[layout - 3] = 0x22;
    RecordReader reader(bytes, layout);
    const RecordReader copy = reader;
    bytes[0] = 0;
    EXPECT_EQ(0x11u, RecordReader(copy).U8(0)) << layout;
    EXPECT_EQ(0x22u, reader.U16(layout - 3)) << layout;  // the last byte was not received
    EXPECT_EQ(layout - 1, reader.received());
    EXPECT_EQ(0u, reader.U8(layout));
    EXPECT_FALSE(reader.ok());
  }
}

// A reader that covers the first bytes of every layout of a family reads them as a plain
// reader does, for a whole record and a short one, also where its layout is smaller; past
// them it tests each field as a plain reader does.
TEST(RecordIo, CoveringReaderReadsAsAPlainReader) {
  using Covering = vxn27::CoveringRecordReader<4>;
  const std::vector<uint8_t> bytes = Hex("01 02 03 04 05 06 07 08");
  struct Case {
    size_t received;
    size_t layout;
  };
  for (const Case c : {Case{8, 8}, Case{3, 8}, Case{8, 6}, Case{2, 2}, Case{0, 0}}) {
    const std::span<const uint8_t> received(bytes.data(), c.received);
    Covering covering(received, c.layout);
    RecordReader plain(received, std::max<size_t>(c.layout, 4));
    for (size_t offset = 0; offset < 10; ++offset) {
      EXPECT_EQ(plain.U8(offset), covering.U8(offset)) << c.received << "/" << c.layout << " at " << offset;
      EXPECT_EQ(plain.U16(offset), covering.U16(offset)) << c.received << "/" << c.layout << " at " << offset;
      EXPECT_EQ(plain.I32(offset), covering.I32(offset)) << c.received << "/" << c.layout << " at " << offset;
      EXPECT_EQ(plain.Bytes(offset, 3).size(), covering.Bytes(offset, 3).size()) << offset;
      EXPECT_EQ(plain.ok(), covering.ok()) << c.received << "/" << c.layout << " at " << offset;
    }
  }
  Covering inside(bytes, 8);
  EXPECT_EQ(0x04030201u, inside.U32(0));
  EXPECT_EQ(0x0605u, inside.U16(4));
  EXPECT_TRUE(inside.ok());
  EXPECT_EQ(0u, inside.U32(6));  // past the layout: zero, and the reader knows
  EXPECT_FALSE(inside.ok());
}

// A plain run ends at the first byte not of its kind wherever that byte sits: in the first
// or a later step of eight, or in the bytes after the last whole step.
TEST(RecordText, PlainRunEndsAtTheFirstOtherByte) {
  using vxn27::PlainBytes;
  struct Case {
    uint8_t byte;
    bool endsPrintable;
    bool endsNonZero;
  };
  const Case cases[] = {{0x00, true, true},   {0x1F, true, false}, {0x20, false, false}, {0x7E, false, false},
                        {0x7F, true, false},  {0x80, true, false}, {0xFF, true, false},  {0x01, true, false}};
  for (const Case& c : cases) {
    for (size_t at = 0; at < 21; ++at) {
      std::vector<uint8_t> field(21, '~');
      field[at] = c.byte;
      for (const auto& [plain, ends] : {std::pair{PlainBytes::PrintableAscii, c.endsPrintable},
                                        std::pair{PlainBytes::NonZero, c.endsNonZero}}) {
        std::vector<char> copied(field.size(), '?');
        const size_t run = vxn27::CopyPlainRun(field, plain, copied.data());
        EXPECT_EQ(ends ? at : field.size(), run) << int{c.byte} << " at " << at;
        EXPECT_EQ(std::string(field.begin(), field.begin() + static_cast<ptrdiff_t>(run)),
                  std::string(copied.data(), run));
      }
    }
  }
}

}  // namespace
