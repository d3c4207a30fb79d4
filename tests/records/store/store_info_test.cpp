/*
 * Encodes and decodes the store record, in which the store number is fixed at 1 and just the name
 * carries data. The number is fixed on both sides: the object's own ID is not written, and the one
 * in a record is not passed on. A round trip therefore keeps the name but not a differing ID.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/store/store_info.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

// Two bytes of store number, then 70 bytes of name.
constexpr size_t kSize = 72;

Owned<CVXObjectStoreInfo> Store(const char* id, const char* name) {
  auto store = Make<CVXObjectStoreInfo>();
  store->StoreID(id);
  store->StoreName(name);
  return store;
}

TEST(StoreInfo, RecordAndKeyAlwaysCarryStoreOne) {
  CVXN27_StoreInfo_STD command;
  auto store = Store("7", "Main");
  EXPECT_EQ(ToHex(Padded("01 00 4d 61 69 6e", kSize)), ToHex(Encode(command, store.get(), 1).bytes));
  EXPECT_EQ("01 00", ToHex(Encode(command, store.get(), 3).bytes));
}

TEST(StoreInfo, EmptyRecordIsAnUnnamedStoreOneAlsoForControl4) {
  CVXN27_StoreInfo_STD command;
  // Control 3 yields the key alone, hence two bytes instead of 72.
  for (auto [control, expected] : {std::pair{4, kSize}, {1, kSize}, {3, size_t{2}}}) {
    const Made made = Default(command, control);
    EXPECT_EQ(0, made.result);
    EXPECT_EQ(ToHex(Padded("01 00", expected)), ToHex(made.bytes)) << "control " << control;
  }
}

TEST(StoreInfo, ReadBackGivesStoreOneWhateverTheRecordHolds) {
  CVXN27_StoreInfo_STD command;
  for (const std::vector<uint8_t>& record : {Padded("05 00 4d 61 69 6e", kSize), Padded("05 00 4d 61 69 6e", kSize - 1)}) {
    auto read = Decode<CVXObjectStoreInfo>(command, record);
    ASSERT_TRUE(read);
    EXPECT_STREQ("1", read->StoreID());
    EXPECT_STREQ("Main", read->StoreName());
  }
}

TEST(StoreInfo, RoundTripKeepsANameThatFillsTheField) {
  CVXN27_StoreInfo_STD command;
  // The cut counts converted bytes: the name is 71 bytes in UTF-8 but fits the field after
  // conversion, so just -cut is lost.
  const std::string name = "Caf\xc3\xa9 " + std::string(65, 'S');  // 70 bytes in CP1252
  auto store = Store("1", (name + "-cut").c_str());
  const Made made = Encode(command, store.get(), 1);
  // Two number bytes and the letters C, a, f come first, which puts the accented letter at index
  // 5.
  EXPECT_EQ(0xe9, made.bytes[5]);
  EXPECT_EQ('S', made.bytes.back());
  auto read = Decode<CVXObjectStoreInfo>(command, made.bytes);
  EXPECT_EQ(name, Text(read->StoreName()));
}

}  // namespace
