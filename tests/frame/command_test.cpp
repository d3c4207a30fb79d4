/*
 * Drives the base command through its host callbacks, using a small command whose objects are
 * plain ints. In the list tests Fill makes the objects, Convert sends them with a start index, and
 * the answer carries the number of records made or a negative code. The records land in a vector
 * the fixture owns, so the tests free the answer's pair without its data. The remaining tests
 * cover refused calls, default records and the settings before and after Configure.
 */
#include <gtest/gtest.h>

#include <memory>

#include "frame/command.h"
#include "support/table_calls.h"
#include "vxhost/objects/core.h"

namespace {

// A table command with 6-byte records whose objects are ints; a negative int fails.
class SixByteCommand : public CVXN27Command {
 public:
  explicit SixByteCommand(uint32_t maxPerPackage) {
    Configure({.logName = "ScaleN27.SixByteCommand",
               .tableName = "Six",
               .commandNo = 99,
               .recordSize = 6,
               .maxRecordsPerPackage = maxPerPackage,
               .flags = {1, 3}});
  }
  // Returns the record's length, or a negative code with the record pointer left untouched. Only
  // the low byte of the value is stored. The object is read without a null check, so the base has
  // to stop null entries before this call.
  int StructDataToScaleData(void* object, int, unsigned char** record) override {
    const int value = *static_cast<int*>(object);
    if (value < 0) return -20097;
    *record = new unsigned char[6]{static_cast<unsigned char>(value), 0, 0, 0, 0, 0};
    return 6;
  }
};

class ListConversion : public ::testing::Test {
 protected:
  std::vector<int> values;
  std::vector<void*> objects;
  std::vector<unsigned char*> records;
  ~ListConversion() override {
    for (unsigned char* r : records) delete[] r;
  }
  // The vector gets its full size before any address is taken, since a later resize could move the
  // ints and leave the object pointers dangling. Call it once per test.
  void Fill(int count) {
    values.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = i;
    for (int& v : values) objects.push_back(&v);
  }
  // Sends the list callback; its answer hands out the records vector itself.
  vxhost::Answer Convert(CVXN27Command& command, int start, int control = 1) {
    void* params[] = {&objects, &start, &control, &records};
    return vxtest::Send(command, vxhost::kConvertList, params, 4);
  }
};

TEST_F(ListConversion, SixByteRecordsPack243ToAPackage) {
  // The command sets no maximum of its own here, so the package's byte limit ends the conversion:
  // 243 records take 1458 bytes, and one more would make 1464.
  Fill(300);
  SixByteCommand command(0xFFFFFFFF);
  const vxhost::Answer out = Convert(command, 0);
  ASSERT_TRUE(out->bHandled);
  EXPECT_EQ(243, out->nResult);
  // The two out parameters, data and length, travel in one pair.
  ASSERT_EQ(2, out->nOutParamCount);
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  EXPECT_EQ(&records, pair->pData);
  EXPECT_EQ(6, *pair->pLength);
  // With false only the pair is freed; the records stay in the fixture's vector and are read right
  // after.
  vxhost::FreePair(out.get(), false);
  EXPECT_EQ(242, records.back()[0]);
}

TEST_F(ListConversion, MaximumPerPackageAndZeroStillGivesOne) {
  Fill(20);
  for (auto [max, expected] : {std::pair{8u, 8}, {0u, 1}}) {
    SixByteCommand command(max);
    const vxhost::Answer out = Convert(command, 16);
    // From index 16 of 20 objects four remain, so a maximum of 8 gives 4, while a maximum of 0
    // still gives 1.
    EXPECT_EQ(std::min(expected, 4), out->nResult);
    EXPECT_EQ(2, out->nOutParamCount);
    vxhost::FreePair(out.get(), false);
    // Emptied for the next round and for the destructor, which would otherwise delete the same
    // arrays again.
    for (unsigned char* r : records) delete[] r;
    records.clear();
  }
}

TEST_F(ListConversion, StartPastTheEndGivesZeroAndNoOutParameter) {
  Fill(3);
  SixByteCommand command(8);
  // Start 3 is the first index past the three objects. An index out of range, negative ones
  // included, is answered as an empty package and not as an error.
  for (int start : {3, 4, -1}) {
    const vxhost::Answer out = Convert(command, start);
    ASSERT_TRUE(out->bHandled);
    EXPECT_EQ(0, out->nResult);
    EXPECT_EQ(0, out->nOutParamCount);
    EXPECT_EQ(nullptr, out->pOutParam);
  }
}

TEST_F(ListConversion, FailureMidPackageFreesAndEmptiesTheRecords) {
  Fill(6);
  values[4] = -1;
  SixByteCommand command(8);
  // Indexes 1 to 3 convert before index 4 fails, and the converter's own code comes back as the
  // result.
  const vxhost::Answer out = Convert(command, 1);
  EXPECT_EQ(-20097, out->nResult);
  EXPECT_EQ(nullptr, out->pOutParam);
  EXPECT_TRUE(records.empty());  // ASan reports the three records if they leaked
}

TEST_F(ListConversion, NullEntryFailsLikeARefusedObject) {
  Fill(6);
  objects[3] = nullptr;
  SixByteCommand command(8);
  const vxhost::Answer out = Convert(command, 1);
  EXPECT_EQ(-99999, out->nResult);
  EXPECT_EQ(nullptr, out->pOutParam);
  EXPECT_TRUE(records.empty());
}

TEST(CommandBase, RefusalsFollowTheParameterRules) {
  SixByteCommand command(8);
  int value = 1;
  int control = 1;
  void* nullObject[] = {nullptr, &control};
  void* good[] = {&value, &control};

  // An unknown name, too few parameters and a name in the wrong case get no answer at all. A null
  // object under the right name is answered, with an error result.
  EXPECT_EQ(nullptr, vxtest::Send(command, "ConvertSomethingElse", good, 2));
  EXPECT_EQ(nullptr, vxtest::Send(command, vxhost::kConvertObject, good, 1));
  EXPECT_EQ(nullptr, vxtest::Send(command, "convertlegacystructdatatoscaledata", good, 2));
  const vxhost::Answer nullParam = vxtest::Send(command, vxhost::kConvertObject, nullObject, 2);
  ASSERT_NE(nullptr, nullParam);
  EXPECT_TRUE(nullParam->bHandled);
  EXPECT_EQ(-99999, nullParam->nResult);
  // The base command has no record-to-object conversion.
  std::vector<uint8_t> record(6, 0);
  const vxhost::Answer noRecordConversion = vxtest::SendRecord(command, record);
  EXPECT_EQ(-99999, noRecordConversion->nResult);
  EXPECT_EQ(0, noRecordConversion->nOutParamCount);

  // The converter returns the length 6, but the answer's result is 0 for success; the length comes
  // with the bytes.
  const vxtest::Made ok = vxtest::Encode(command, &value, control);
  EXPECT_EQ(0, ok.result);
  EXPECT_EQ(6u, ok.bytes.size());
}

TEST(CommandBase, DefaultRecordIsOneZeroByteForControl4) {
  SixByteCommand command(8);
  for (auto [control, size] : {std::pair{4, 1}, {1, 6}, {3, 6}}) {
    const vxtest::Made made = vxtest::Default(command, control);
    ASSERT_EQ(0, made.result);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(size), 0), made.bytes);
  }
  EXPECT_EQ(-99999, vxtest::SendDirect(command, vxhost::kConvertDefault, nullptr)->nResult);
}

TEST(CommandBase, SettingsAndHostInitialValues) {
  SixByteCommand command(8);
  EXPECT_STREQ("ScaleN27.SixByteCommand", command.Name());
  EXPECT_STREQ("Six", command.TableName());
  EXPECT_EQ(99, command.CommandNo());
  EXPECT_EQ(1, command.Flag(1));
  EXPECT_EQ(0, command.Flag(2));
  EXPECT_EQ(1, command.Flag(3));
  // Without Configure the maximum is 0xFFFFFFFF, the value the 243-record test passes to leave the
  // count open.
  CVXN27Command base;
  EXPECT_STREQ("VXScaleN27.CVXN27Command", base.Name());
  EXPECT_EQ(0xFFFFFFFFu, base.MaxRecordsPerPackage());
  EXPECT_EQ(0u, base.RecordSize());
  EXPECT_EQ(0, base.CommandNo());
  EXPECT_STREQ("", base.TableName());
}

}  // namespace
