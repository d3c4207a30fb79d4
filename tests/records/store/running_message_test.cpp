/*
 * Encodes and decodes a record that is nothing but message text filled up with zero bytes. It
 * holds no number or key, so the control values tried here change nothing. The tests fix what
 * happens at the edges: no text, text longer than the record, and records shorter or longer than
 * the layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/store/running_message.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

constexpr size_t kSize = 100;

Owned<CVXObjectRunningMessage> Message(const char* text) {
  auto message = Make<CVXObjectRunningMessage>();
  message->Text(text);
  return message;
}

TEST(RunningMessage, RecordIsTheTextForEveryControlValue) {
  CVXN27_RunningMessage_STD command;
  auto message = Message("Hello");
  for (int control : {1, 3, 4}) {
    const Made made = Encode(command, message.get(), control);
    EXPECT_EQ(0, made.result);
    EXPECT_EQ(ToHex(Padded("48 65 6c 6c 6f", kSize)), ToHex(made.bytes)) << "control " << control;
  }
  // A null text encodes to 100 zero bytes instead of failing.
  auto none = Message(nullptr);
  EXPECT_EQ(ToHex(Padded("", kSize)), ToHex(Encode(command, none.get(), 1).bytes));
}

TEST(RunningMessage, TextIsCutToTheRecordAndAFullRecordReadsBackWhole) {
  CVXN27_RunningMessage_STD command;
  const std::string full(100, 'm');
  // The second text has 120 characters; its 20 n are dropped, so both rounds expect the same 100
  // m.
  for (const std::string& text : {full, full + std::string(20, 'n')}) {
    auto message = Message(text.c_str());
    const Made made = Encode(command, message.get(), 1);
    ASSERT_EQ(kSize, made.bytes.size());
    auto read = Decode<CVXObjectRunningMessage>(command, made.bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(full, Text(read->Text()));
  }
}

TEST(RunningMessage, ReadingStopsAtTheFirstZeroAndNeverPassesTheRecord) {
  CVXN27_RunningMessage_STD command;
  struct Case {
    std::vector<uint8_t> record;
    std::string text;
  };
  std::vector<uint8_t> longer(kSize + 5, 'a');  // bytes past the record are ignored
  // In the second case the 41 behind the zero byte is not taken as text: the result is Hi, not
  // HiA.
  const Case cases[] = {
      {Padded("", kSize), ""},
      {Padded("48 69 00 41", kSize), "Hi"},
      {Padded("48 69", kSize - 1), "Hi"},
      {longer, std::string(kSize, 'a')},
  };
  for (const Case& c : cases) {
    auto read = Decode<CVXObjectRunningMessage>(command, c.record);
    ASSERT_TRUE(read);
    EXPECT_EQ(c.text, Text(read->Text()));
  }
}

}  // namespace
