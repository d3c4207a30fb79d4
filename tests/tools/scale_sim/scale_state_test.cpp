// The simulated scale's tables, its answer to resends and its state kept in files.
#include <gtest/gtest.h>

#include "host/scratch_folder.h"
#include "scale_sim/scale_state.h"
#include "support/hex.h"
#include "vxhost/common.h"

namespace vxtest {
namespace {

constexpr int kWrite = 1;
constexpr int kKey = 3;
constexpr int kClear = 4;
constexpr int kRead = 5;
constexpr uint8_t kAck = 6;

// A request frame: the same frame as a reply, with status 0.
std::vector<uint8_t> Request(int control, int table, const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> data;
  for (const auto& record : records) data.insert(data.end(), record.begin(), record.end());
  const uint32_t length = records.empty() ? 0 : static_cast<uint32_t>(records.front().size());
  return n27::ReplyFrame(control, table, 0, static_cast<uint32_t>(records.size()), length, data);
}

// The records a read hands back from index 0 until the end-of-data status.
std::vector<std::vector<uint8_t>> ReadAll(n27::ScaleState& scale, int table) {
  std::vector<std::vector<uint8_t>> records;
  for (uint8_t index = 0;; ++index) {
    const auto reply = n27::ParseRequest(scale.Answer(Request(kRead, table, {{index, 0, 0, 0}})));
    if (!reply || reply->count == 0) return records;
    records.push_back(reply->data);
  }
}

TEST(ScaleStateTest, TablesKeepOneRecordPerKeyInKeyOrder) {
  struct Case {
    const char* what;
    int table;
    std::vector<std::vector<uint8_t>> written;
    std::vector<uint8_t> keyRecord;  // deletes one of them
    std::vector<std::vector<uint8_t>> left;
  };
  const Case cases[] = {
      {"items by their 32-bit PLU", 207,
       {Hex("e9 03 00 00 aa"), Hex("05 00 00 00 bb"), Hex("e9 03 00 00 cc"), Hex("00 01 00 00 dd")},
       Hex("00 01 00 00 00 00 00 00 00 00 00 00"),
       {Hex("05 00 00 00 bb"), Hex("e9 03 00 00 cc")}},
      // A 16-bit user field named by a 32-bit key record: the scale keeps the low 16 bits.
      {"users by their 16-bit number", 204,
       {Hex("70 11 41 42"), Hex("01 00 43 44")},
       Hex("70 11 01 00 00 00 00 00 00 00 00 00"),
       {Hex("01 00 43 44")}},
      {"tares by their number byte", 215,
       {Hex("2c 00 10 00 00 00"), Hex("03 00 20 00 00 00")},
       Hex("2c 01 00 00 00 00 00 00 00 00 00 00"),
       {Hex("03 00 20 00 00 00")}},
      {"deliveries by their number text", 928,
       {Hex("34 32 00 00 00 00 61"), Hex("31 32 33 00 00 00 62")},
       Hex("34 32 00 00 00 00"),
       {Hex("31 32 33 00 00 00 62")}},
      {"a single running message", 213, {Hex("41 00"), Hex("42 00")}, Hex("00 00"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    n27::ScaleState scale({});
    for (const auto& record : c.written) EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(Request(kWrite, c.table, {record})));
    EXPECT_EQ(scale.Records(c.table), ReadAll(scale, c.table));
    scale.Answer(Request(kKey, c.table, {c.keyRecord}));
    EXPECT_EQ(c.left, scale.Records(c.table));
  }
}

TEST(ScaleStateTest, ClearEmptiesOneTableAndOtherControlsAreRefused) {
  n27::ScaleState scale({});
  scale.Answer(Request(kWrite, 207, {Hex("01 00 00 00"), Hex("02 00 00 00")}));
  scale.Answer(Request(kWrite, 215, {Hex("01 00 05 00 00 00")}));
  scale.Answer(Request(kClear, 207, {Hex("00")}));
  EXPECT_TRUE(scale.Records(207).empty());
  EXPECT_EQ(1u, scale.Records(215).size());
  const auto refused = n27::ParseRequest(scale.Answer(Request(7, 207, {Hex("01 00 00 00")})));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(scale.Records(207).empty());
  // Clearing the clock or the memory is not a thing the scale does.
  EXPECT_NE(std::vector<uint8_t>{kAck}, scale.Answer(Request(kClear, 238, {Hex("00")})));
}

// A resend is answered as the first time and not applied again; the same request after
// any other one is a new request.
TEST(ScaleStateTest, ARepeatOfTheLastAppliedRequestIsAnsweredAgainNotApplied) {
  n27::ScaleState scale({});
  const auto write = Request(kWrite, 207, {Hex("01 00 00 00 aa")});
  const auto clear = Request(kClear, 207, {Hex("00")});
  EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(write));
  EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(clear));
  scale.Answer(write);                                                 // a new write after the clear
  EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(write));          // its resend
  EXPECT_EQ(1u, scale.Records(207).size());
  scale.AddRecord(207, Hex("02 00 00 00 bb"));
  EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(write));          // still the resend: nothing in between
  EXPECT_EQ(2u, scale.Records(207).size());
  ReadAll(scale, 207);
  EXPECT_EQ(std::vector<uint8_t>{kAck}, scale.Answer(clear));          // a read in between: applied
  EXPECT_TRUE(scale.Records(207).empty());
}

TEST(ScaleStateTest, AStateFolderKeepsMemoryClockAndTablesAcrossRuns) {
  ScratchFolder folder;
  const std::string state = folder / "scale";
  {
    n27::ScaleState scale(std::vector<uint8_t>(1024, 7));
    scale.KeepIn(state);
    scale.Answer(Request(kWrite, 207, {Hex("02 00 00 00 bb"), Hex("01 00 00 00 aa")}));
    scale.Answer(Request(kWrite, 238, {Hex("1e 06 1d 17 3b 00")}));  // 2029-06-30 23:59:00
  }
  n27::ScaleState again(std::vector<uint8_t>(16, 0));
  again.KeepIn(state);
  EXPECT_EQ(std::vector<uint8_t>(1024, 7), again.Memory());
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{Hex("01 00 00 00 aa"), Hex("02 00 00 00 bb")}), again.Records(207));
  EXPECT_EQ(2029, again.Clock().wYear);
  EXPECT_EQ(30, again.Clock().wDay);
  // No temporaries are left beside the state files.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(state)) {
    EXPECT_EQ(std::string::npos, entry.path().string().find(".tmp")) << entry.path();
    ++files;
  }
  EXPECT_EQ(3u, files);
}

// A read's reply names the index asked for (its low 24 bits), so that the host can tell it
// from the reply to the read before; a scale told never to end its reads answers past the
// last record with that record again.
TEST(ScaleStateTest, ReadRepliesEchoTheirIndexAndEndlessReadsRepeatTheLastRecord) {
  n27::ScaleState scale({});
  scale.AddRecord(216, {1, 0, 0, 0, 0, 0, 0, 0});
  scale.AddRecord(216, {2, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<uint8_t> second = scale.Answer(Request(kRead, 216, {{1, 0, 0, 0}}));
  EXPECT_EQ(1u, vxframe::GetReadEcho(second));
  const std::vector<uint8_t> far = scale.Answer(Request(kRead, 216, {{0x05, 0x00, 0x00, 0x01}}));
  EXPECT_EQ(5u, vxframe::GetReadEcho(far));
  EXPECT_EQ(0x4000u, vxframe::GetU16(far, vxframe::kOffsetStatus));
  scale.NeverEndReads();
  const auto past = n27::ParseRequest(scale.Answer(Request(kRead, 216, {{9, 0, 0, 0}})));
  ASSERT_TRUE(past);
  EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}), past->data);
}

}  // namespace
}  // namespace vxtest
