/*
 * Covers the preset key command: the translation of host key numbers to scale keys, the bytes
 * written, the refusals with their log lines, and the way back to a host object. The fixture
 * attaches a task command, whose control value steers the conversion, and catches log lines
 * through a sink. Objects are built from JSON text and sent through the command's callbacks, so
 * the answer's result is checked along with the bytes. Reading does not undo the key translation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/items/preset.h"
#include "support/command_settings.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/logger.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/item.h"

namespace {

using vxtest::Hex;
using vxtest::ToHex;

// The preset command with its task command object, as the host sets it before a run.
class PresetRecord : public ::testing::Test {
 protected:
  CVXN27_PresetDefinition_STD command;
  CVXObjectCommand task;
  std::vector<CVXLogLine> logged;
  std::vector<std::string> texts;

  PresetRecord() {
    command.Command(&task);
    // The sink is shared by the whole process and holds a pointer to this fixture, so the
    // destructor has to clear it before the next test logs anything. The text is copied into a
    // string during the call, and the tests compare that copy.
    CVXLogger::SetSink([this](const CVXLogLine& line) {
      logged.push_back(line);
      texts.emplace_back(line.text);
    });
  }
  ~PresetRecord() override { CVXLogger::SetSink({}); }

  // The control value reaches the command through the task object and the parameter through the
  // callback, so the task must be set before encoding. A refused key gives an empty vector, with
  // the reason in *result.
  std::vector<uint8_t> Record(const std::string& key, int parameter, int control, int* result = nullptr) {
    task.Control(static_cast<EControl>(control));
    const auto object = vxtest::Object<CVXObjectPresetKey>(key);
    const vxtest::Made made = vxtest::Encode(command, object.get(), parameter);
    if (result) *result = made.result;
    return made.bytes;
  }
  static std::string Key(int keyNo, int level) {
    return R"({"KeyNo": )" + std::to_string(keyNo) + R"(, "Level": )" + std::to_string(level) +
           R"(, "Type": 0, "Destination": {"DepartmentID": 3, "Value": "1001"}})";
  }
};

TEST_F(PresetRecord, CommandSettings) {
  EXPECT_EQ(vxtest::ExpectedSettings("ScaleN27.CVXN27_PresetDefinition_STD"), vxtest::SettingsOf(command));
}

TEST(PresetKeyIndex, HostNumberingToScaleKeys) {
  // Within each ten, keys 1 to 4 move up by 6 and keys 5 to 10 move down by 4: 4 becomes 10, 5
  // becomes 1, 20 becomes 16. Levels 2 and 3 add the parameter, so key 1 gives 7 + 100 = 107,
  // while level 1 ignores it. Controls 5, 6 and 7 skip the reordering, which leaves 1 + 100 = 101.
  struct Case {
    int32_t key, level, parameter, control;
    int64_t index;
  } cases[] = {
      {1, 1, 0, 0, 7},    {4, 1, 0, 0, 10},   {5, 1, 0, 0, 1},      {10, 1, 0, 0, 6},    {11, 1, 0, 0, 17},
      {20, 1, 0, 0, 16},  {0, 1, 0, 0, -4},   {1, 2, 100, 0, 107},  {1, 2, 100, 5, 101}, {1, 2, 100, 6, 101},
      {1, 3, 100, 7, 101}, {1, 1, 100, 0, 7},  {1, 1, 0, 3, 7},      {-3, 1, 0, 0, 3},    {-10, 1, 0, 0, -14},
      // Extremes are computed wide, with no overflow.
      {INT32_MAX - 3, 1, 0, 0, int64_t{INT32_MAX} + 3}, {INT32_MIN, 2, INT32_MIN, 0, int64_t{INT32_MIN} + 6 + INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.index, vxn27::items::PresetKeyIndex(c.key, c.level, c.parameter, c.control))
        << c.key << " level " << c.level << " parameter " << c.parameter << " control " << c.control;
}

TEST_F(PresetRecord, Write) {
  EXPECT_EQ("07 00 00 00 e9 03 00 00 00 00 00 00 00 00", ToHex(Record(Key(1, 1), 0, 0)));  // department not sent
  EXPECT_EQ("6b 00 00 00 e9 03 00 00 00 00 00 00 00 00", ToHex(Record(Key(1, 2), 100, 0)));
  EXPECT_EQ("65 00 00 00 e9 03 00 00 00 00 00 00 00 00", ToHex(Record(Key(1, 2), 100, 5)));
  // Key 0 maps to -4. The data record keeps only its low byte, fc, while the key record on the
  // next line carries all four bytes.
  EXPECT_EQ("fc 00 00 00 e9 03 00 00 00 00 00 00 00 00", ToHex(Record(Key(0, 1), 0, 0)));
  EXPECT_EQ("fc ff ff ff 00 00 00 00 00 00 00 00", ToHex(Record(Key(0, 1), 0, 3)));
  EXPECT_EQ("01 00 00 80 00 00 00 00 00 00 00 00", ToHex(Record(Key(2147483643, 1), 0, 3)));  // 2147483649 in 32 bits
  // A null key number counts as 0 and so gives the same fc. The value is a signed 32-bit number:
  // -5 is written fb ff ff ff.
  const std::string nulls = R"({"Destination": {"Value": "-5"}})";  // null type, level, key number
  EXPECT_EQ("fc 00 00 00 fb ff ff ff 00 00 00 00 00 00", ToHex(Record(nulls, 0, 0)));
  EXPECT_TRUE(logged.empty());
}

TEST_F(PresetRecord, KeysWithoutARecord) {
  // A key of type 1 is passed over silently, while a missing or unusable value logs one line. The
  // value 99999999999 is numeric but exceeds 32 bits, so it is reported like "abc".
  struct Case {
    const char* key;
    const char* logLine;  // null: no line
  } cases[] = {
      {R"({"KeyNo": 1, "Type": 1, "Destination": {"Value": "1"}})", nullptr},
      {R"({"KeyNo": 1, "Type": 0})", "key->Destination->Value is NULL"},
      {R"({"KeyNo": 1, "Type": 0, "Destination": {"DepartmentID": 1}})", "key->Destination->Value is NULL"},
      {R"({"KeyNo": 1, "Type": 0, "Destination": {"Value": "abc"}})", "key->Destination->Value can not be realized as integer"},
      {R"({"KeyNo": 1, "Type": 0, "Destination": {"Value": "99999999999"}})", "key->Destination->Value can not be realized as integer"},
  };
  for (const Case& c : cases) {
    logged.clear();
    texts.clear();
    int result = 0;
    EXPECT_TRUE(Record(c.key, 0, 0, &result).empty()) << c.key;
    EXPECT_EQ(-99999, result) << c.key;  // the answer keeps its initial result
    if (c.logLine == nullptr) {
      EXPECT_TRUE(logged.empty()) << c.key;
      continue;
    }
    ASSERT_EQ(1u, logged.size()) << c.key;
    EXPECT_EQ(c.logLine, texts[0]);
    EXPECT_STREQ("ScaleN27.CVXN27_PresetDefinition_STD", logged[0].source);
    EXPECT_EQ(5, logged[0].level);
    EXPECT_EQ(2, logged[0].catalog);
  }
}

TEST_F(PresetRecord, Read) {
  int result = 0;
  // The first byte is signed, 0xc8 = 200 - 256 = -56, and stays in scale numbering: host key 1 is
  // written as 7 and reads as 7. Bytes 2 and 3 give the department, 0x0201 = 513, although writing
  // leaves them zero.
  EXPECT_EQ(nlohmann::json::parse(R"({"KeyNo": -56, "PageID": 1, "Type": 0, "Level": 1,
                                      "Destination": {"DepartmentID": 513, "Value": "-2"}})"),
            vxtest::DecodeJson(command, Hex("c8 00 01 02 fe ff ff ff 00 00 00 00 00 00"), &result));
  EXPECT_EQ(1, result);  // this command answers with the conversion's own result
  // One byte short, and a record of the first byte alone.
  EXPECT_EQ(nlohmann::json::parse(R"({"KeyNo": 7, "PageID": 1, "Type": 0, "Level": 1, "Destination": {"DepartmentID": 0, "Value": "1001"}})"),
            vxtest::DecodeJson(command, Hex("07 00 00 00 e9 03 00 00 00 00 00 00 00")));
  EXPECT_EQ("0", vxtest::DecodeJson(command, Hex("07"))["Destination"]["Value"]);
}

TEST_F(PresetRecord, AnswersOnlyItsTwoCallbacks) {
  int control = 4;
  std::vector<void*> objects;
  int start = 0;
  std::vector<unsigned char*> records;
  void* listParams[] = {&objects, &start, &control, &records};
  // A null answer means the command did not take the callback at all, which differs from the
  // handled but failed answers further down.
  EXPECT_EQ(nullptr, vxtest::Send(command, vxhost::kConvertList, listParams, 4));
  EXPECT_EQ(nullptr, vxtest::SendDirect(command, vxhost::kConvertDefault, &control));

  // Refusals of the two it answers: a short array is handled without a result, a null entry fails.
  int parameter = 0;
  void* shortArray[] = {&parameter};
  const vxhost::Answer tooShort = vxtest::Send(command, vxhost::kConvertObject, shortArray, 1);
  ASSERT_NE(nullptr, tooShort);
  EXPECT_TRUE(tooShort->bHandled);
  EXPECT_EQ(0, tooShort->nOutParamCount);
  void* nullKey[] = {nullptr, &parameter};
  const vxhost::Answer noKey = vxtest::Send(command, vxhost::kConvertRecord, nullKey, 2);
  ASSERT_NE(nullptr, noKey);
  EXPECT_EQ(-99999, noKey->nResult);
  EXPECT_EQ(nullptr, noKey->pOutParam);
}

TEST_F(PresetRecord, WithoutATaskCommandTheControlCountsAsZero) {
  command.Command(nullptr);
  const auto key = vxtest::Object<CVXObjectPresetKey>(Key(1, 1));
  EXPECT_EQ("07 00 00 00 e9 03 00 00 00 00 00 00 00 00", ToHex(vxtest::Encode(command, key.get(), 0).bytes));
}

}  // namespace
