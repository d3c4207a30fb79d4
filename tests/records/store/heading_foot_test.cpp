#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/store/heading_foot.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

constexpr size_t kSize = 140;

// The command with the task's command object the host sets before it runs it.
class HeadingFoot : public ::testing::Test {
 protected:
  CVXN27_HeadingFoot_STD command;
  Owned<CVXObjectCommand> task = Make<CVXObjectCommand>();

  void TaskControl(std::optional<int> control) {
    task->Control(control ? CNullable<EControl>(static_cast<EControl>(*control)) : CNullable<EControl>());
    command.Command(task.get());
  }
  static Owned<CVXObjectHeadingFoot> Text(std::optional<int> type, const char* text) {
    auto object = Make<CVXObjectHeadingFoot>();
    if (type) object->Type(static_cast<EDescriptionType>(*type));
    object->Text(text);
    return object;
  }
};

TEST_F(HeadingFoot, TextTravelsOnlyWhenTheTaskWrites) {
  struct Case {
    std::optional<int> taskControl;
    std::optional<int> type;
    const char* start;  // the rest of the 140 bytes is zero
  };
  const Case cases[] = {
      {1, 5, "00 01 41 42 43"}, {1, 7, "01 01 41 42 43"}, {1, std::nullopt, "01 01 41 42 43"},
      {2, 5, "00 01"},          {3, 7, "01 01"},          {4, 5, "00 01"},
      {std::nullopt, 5, "00 01"},
  };
  for (const Case& c : cases) {
    TaskControl(c.taskControl);
    auto object = Text(c.type, "ABC");
    // The callback's own control value is not what decides: the task's command object is.
    const Made made = Encode(command, object.get(), 1);
    EXPECT_EQ(0, made.result);
    EXPECT_EQ(ToHex(Padded(c.start, kSize)), ToHex(made.bytes)) << "task control " << c.taskControl.value_or(-1);
  }
}

TEST_F(HeadingFoot, WithoutACommandObjectNoTextIsWritten) {
  auto object = Text(5, "ABC");
  EXPECT_EQ(ToHex(Padded("00 01", kSize)), ToHex(Encode(command, object.get(), 1).bytes));
}

TEST_F(HeadingFoot, RecordReadsBackAsTypeTextAndNumberOne) {
  struct Case {
    const char* record;
    int type;
    const char* text;
  };
  const Case cases[] = {
      {"00 01 48 69", 5, "Hi"}, {"01 01 48 69", 7, "Hi"}, {"02 00 48 69", 7, "Hi"}, {"00 01", 5, ""},
  };
  for (const Case& c : cases) {
    auto read = Decode<CVXObjectHeadingFoot>(command, Padded(c.record, kSize));
    ASSERT_TRUE(read);
    EXPECT_EQ(c.type, read->Type().GetValueOrDefault());
    EXPECT_STREQ(c.text, read->Text());
    EXPECT_EQ(1, read->HFID().GetValueOrDefault());
    EXPECT_TRUE(read->HFID().HasValue());
  }
  // One byte short of its layout, the record reads as if zero-padded.
  std::vector<uint8_t> shortRecord = Padded("01 01 48 69", kSize - 1);
  auto read = Decode<CVXObjectHeadingFoot>(command, shortRecord);
  ASSERT_TRUE(read);
  EXPECT_STREQ("Hi", read->Text());
}

TEST_F(HeadingFoot, FullFieldHasNoTerminatorAndReadsBackWhole) {
  TaskControl(1);
  const std::string full(138, 'x');
  for (const std::string& text : {full, full + "yz"}) {
    auto object = Text(7, text.c_str());
    const Made made = Encode(command, object.get(), 1);
    ASSERT_EQ(kSize, made.bytes.size());
    EXPECT_EQ('x', made.bytes.back());
    auto read = Decode<CVXObjectHeadingFoot>(command, made.bytes);
    EXPECT_EQ(full, read->Text());
  }
}

TEST(HeadingFootCharset, CutMayEndInsideAMultiByteCharacter) {
  CharsetScope gbk("GBK");
  CVXN27_HeadingFoot_STD command;
  auto task = Make<CVXObjectCommand>();
  task->Control(EControl_Write);
  command.Command(task.get());
  std::string text = "A";
  for (int i = 0; i < 69; ++i) text += "\xe4\xb8\xad";  // 中, two bytes in GBK: 139 in all
  auto object = Make<CVXObjectHeadingFoot>();
  object->Text(text.c_str());
  const Made made = Encode(command, object.get(), 1);
  ASSERT_EQ(kSize, made.bytes.size());
  EXPECT_EQ("41 d6 d0", ToHex(made.bytes.data() + 2, 3));
  EXPECT_EQ(0xd6, made.bytes.back());  // the first byte of the last character, cut off
  // The cut character does not convert back, so the text read back is left unset.
  auto read = Decode<CVXObjectHeadingFoot>(command, made.bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(nullptr, read->Text());
}

}  // namespace
