#include <gtest/gtest.h>

#include <memory>

#include "frame/command.h"
#include "vxhost/objects/core.h"

namespace {

// A table command with 6-byte records whose objects are ints; a negative int fails.
class SixByteCommand : public CVXN27Command {
 public:
  explicit SixByteCommand(uint32_t maxPerPackage) {
    Configure({"ScaleN27.SixByteCommand", "Six", 99, 6, maxPerPackage, {1, 3}});
  }
  int StructDataToScaleData(void* object, int, unsigned char** record) override {
    const int value = *static_cast<int*>(object);
    if (value < 0) return -20097;
    *record = new unsigned char[6]{static_cast<unsigned char>(value), 0, 0, 0, 0, 0};
    return 6;
  }
};

struct Callback {
  _SCBCommonData data;
  _SCBCommonOutData* out = nullptr;
  ~Callback() { delete out; }
  void Send(CVXCommandExecutor& to, const char* name, void** params, int count) {
    data.szCallbackName = name;
    data.pParams = params;
    data.nParamCount = count;
    to.ExecuteCommonData(&data, &out);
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
  void Fill(int count) {
    values.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = i;
    for (int& v : values) objects.push_back(&v);
  }
  // Sends the list callback; returns the out record.
  _SCBCommonOutData* Convert(Callback& callback, CVXN27Command& command, int start, int control = 1) {
    void* params[] = {&objects, &start, &control, &records};
    callback.Send(command, vxn27::kConvertList, params, 4);
    return callback.out;
  }
};

TEST_F(ListConversion, SixByteRecordsPack243ToAPackage) {
  Fill(300);
  SixByteCommand command(0xFFFFFFFF);
  Callback callback;
  _SCBCommonOutData* out = Convert(callback, command, 0);
  ASSERT_TRUE(out->bHandled);
  EXPECT_EQ(243, out->nResult);
  ASSERT_EQ(2, out->nOutParamCount);
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  EXPECT_EQ(&records, pair->pData);
  EXPECT_EQ(6, *pair->pLength);
  delete pair->pLength;
  delete pair;
  EXPECT_EQ(242, records.back()[0]);
}

TEST_F(ListConversion, MaximumPerPackageAndZeroStillGivesOne) {
  Fill(20);
  for (auto [max, expected] : {std::pair{8u, 8}, {0u, 1}}) {
    SixByteCommand command(max);
    Callback callback;
    _SCBCommonOutData* out = Convert(callback, command, 16);
    EXPECT_EQ(std::min(expected, 4), out->nResult);
    auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
    delete pair->pLength;
    delete pair;
    for (unsigned char* r : records) delete[] r;
    records.clear();
  }
}

TEST_F(ListConversion, StartPastTheEndGivesZeroAndNoOutParameter) {
  Fill(3);
  SixByteCommand command(8);
  for (int start : {3, 4, -1}) {
    Callback callback;
    _SCBCommonOutData* out = Convert(callback, command, start);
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
  Callback callback;
  _SCBCommonOutData* out = Convert(callback, command, 1);
  EXPECT_EQ(-20097, out->nResult);
  EXPECT_EQ(nullptr, out->pOutParam);
  EXPECT_TRUE(records.empty());  // ASan reports the three records if they leaked
}

TEST_F(ListConversion, NullEntryFailsLikeARefusedObject) {
  Fill(6);
  objects[3] = nullptr;
  SixByteCommand command(8);
  Callback callback;
  _SCBCommonOutData* out = Convert(callback, command, 1);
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

  Callback unknown;
  unknown.Send(command, "ConvertSomethingElse", good, 2);
  EXPECT_EQ(nullptr, unknown.out);
  Callback shortArray;
  shortArray.Send(command, vxn27::kConvertObject, good, 1);
  EXPECT_EQ(nullptr, shortArray.out);
  Callback wrongCase;
  wrongCase.Send(command, "convertlegacystructdatatoscaledata", good, 2);
  EXPECT_EQ(nullptr, wrongCase.out);
  Callback nullParam;
  nullParam.Send(command, vxn27::kConvertObject, nullObject, 2);
  ASSERT_NE(nullptr, nullParam.out);
  EXPECT_TRUE(nullParam.out->bHandled);
  EXPECT_EQ(-99999, nullParam.out->nResult);
  Callback noRecordConversion;  // the base command has no record-to-object conversion
  unsigned char bytes[6] = {};
  int length = 6;
  void* record[] = {bytes, &length};
  noRecordConversion.Send(command, vxn27::kConvertRecord, record, 2);
  EXPECT_EQ(-99999, noRecordConversion.out->nResult);
  EXPECT_EQ(0, noRecordConversion.out->nOutParamCount);

  Callback ok;
  ok.Send(command, vxn27::kConvertObject, good, 2);
  EXPECT_EQ(0, ok.out->nResult);
  auto* pair = static_cast<_SCBDataPair*>(ok.out->pOutParam);
  EXPECT_EQ(6, *pair->pLength);
  delete[] static_cast<unsigned char*>(pair->pData);
  delete pair->pLength;
  delete pair;
}

TEST(CommandBase, DefaultRecordIsOneZeroByteForControl4) {
  SixByteCommand command(8);
  for (auto [control, size] : {std::pair{4, 1}, {1, 6}, {3, 6}}) {
    Callback callback;
    int value = control;
    callback.data.szCallbackName = vxn27::kConvertDefault;
    callback.data.pParams = reinterpret_cast<void**>(&value);  // points straight at the int
    command.ExecuteCommonData(&callback.data, &callback.out);
    ASSERT_EQ(0, callback.out->nResult);
    auto* pair = static_cast<_SCBDataPair*>(callback.out->pOutParam);
    EXPECT_EQ(size, *pair->pLength);
    std::unique_ptr<unsigned char[]> bytes(static_cast<unsigned char*>(pair->pData));
    for (int i = 0; i < size; ++i) EXPECT_EQ(0, bytes[static_cast<size_t>(i)]);
    delete pair->pLength;
    delete pair;
  }
  Callback none;
  none.Send(command, vxn27::kConvertDefault, nullptr, 0);
  EXPECT_EQ(-99999, none.out->nResult);
}

TEST(CommandBase, SettingsAndHostInitialValues) {
  SixByteCommand command(8);
  EXPECT_STREQ("ScaleN27.SixByteCommand", command.Name());
  EXPECT_STREQ("Six", command.TableName());
  EXPECT_EQ(99, command.CommandNo());
  EXPECT_EQ(1, command.Flag(1));
  EXPECT_EQ(0, command.Flag(2));
  EXPECT_EQ(1, command.Flag(3));
  CVXN27Command base;
  EXPECT_STREQ("VXScaleN27.CVXN27Command", base.Name());
  EXPECT_EQ(0xFFFFFFFFu, base.MaxRecordsPerPackage());
  EXPECT_EQ(0u, base.RecordSize());
  EXPECT_EQ(0, base.CommandNo());
  EXPECT_STREQ("", base.TableName());
}

}  // namespace
