#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "realtime/transaction_key.h"
#include "realtime/transaction_record.h"

namespace {

using vxn27::BuildFlowNo;

_STSystemTime Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  _STSystemTime date;
  date.wYear = year;
  date.wMonth = month;
  date.wDay = day;
  date.wHour = hour;
  date.wMinute = minute;
  date.wSecond = second;
  return date;
}

// The kind is the last argument but the first field. A null network or store leaves its field
// empty, while a null scale is spelled 0, so the shortest usual key has 43 characters.
TEST(FlowNo, SpellsKindOriginDateAndNumbers) {
  const _STSystemTime date = Date(2024, 5, 6, 7, 8, 9);
  EXPECT_EQ("0001-W1-3-12-20240506-070809-000045-000001-0000", BuildFlowNo("W1", "3", "12", date, 45, 1, 0, 1));
  EXPECT_EQ("0006---0-20240506-070809-000045-000001-0002", BuildFlowNo(nullptr, nullptr, nullptr, date, 45, 1, 2, 6));
  EXPECT_EQ(43u, BuildFlowNo("", "", nullptr, date, 45, 1, 0, 6).size());
  // Negative numbers keep their sign inside the width; wide ones are printed whole.
  EXPECT_EQ("0300---0-20240506-070809--00001-1234567-0000", BuildFlowNo("", "", "0", date, -1, 1234567, 0, 300));
}

// The key is the scale's and the host's common spelling; it must match the printf form.
TEST(FlowNo, MatchesItsPrintfForm) {
  for (int32_t number : {0, 1, -1, 9, 10, 99999, 999999, 1000000, -99999, -100000, INT32_MAX, INT32_MIN}) {
    const _STSystemTime date = Date(65535, 0, 65535, 99, 100, 7);
    // Negating INT32_MIN would overflow, which is undefined for signed integers, so INT32_MAX
    // takes its place.
    const int32_t other = number == INT32_MIN ? INT32_MAX : -number;
    // The longest key here has 73 characters, so this comparison never meets the cut at 99.
    char expected[100] = {};
    std::snprintf(expected, sizeof expected, "%04d-%s-%s-%s-%04d%02d%02d-%02d%02d%02d-%06d-%06d-%04d", number, "W",
                  "S", "1", date.wYear, date.wMonth, date.wDay, date.wHour, date.wMinute, date.wSecond, number, other,
                  number);
    EXPECT_EQ(expected, BuildFlowNo("W", "S", "1", date, number, other, number, number)) << number;
  }
}

// The cut falls wherever the 99th character is: 5 for the kind and its dash, 60 for the network, 1
// dash, and then 33 of the store's 60 characters. Date and numbers are lost entirely.
TEST(FlowNo, IsCutAt99Characters) {
  const std::string wide(60, 'W');
  const std::string key = BuildFlowNo(wide.c_str(), wide.c_str(), "1", Date(2024, 1, 1, 0, 0, 0), 1, 1, 0, 1);
  EXPECT_EQ(99u, key.size());
  EXPECT_EQ("0001-" + wide.substr(0, 60) + "-" + wide.substr(0, 33), key);
  // The widest numbers behind a key that is already full.
  const std::string longest = BuildFlowNo(std::string(200, 'W').c_str(), wide.c_str(), wide.c_str(),
                                          Date(65535, 65535, 65535, 65535, 65535, 65535), INT32_MIN, INT32_MIN,
                                          INT32_MIN, INT32_MIN);
  EXPECT_EQ("-2147483648-" + std::string(87, 'W'), longest);
}

TEST(FlowNo, IsReadBackFromTheObject) {
  CVXObjectTicketPayment payment;
  payment.CWANID("W");
  payment.LocalStoreID("7");
  payment.ScaleID("2");
  payment.TradeTime(Date(2025, 12, 31, 23, 59, 58));
  payment.TicketNo(9);
  payment.SubNo(3);
  payment.SeqNo(2);
  // Assign takes the key's parts from the object's own fields, so they must be set first. The kind
  // isn't a field and is passed in.
  vxn27::FlowNoWriter().Assign(payment, 6);
  EXPECT_STREQ("0006-W-7-2-20251231-235958-000009-000003-0002", payment.FlowNo());
}

// A writer keeps the parts of its last key: one writer, given keys whose origin, date,
// numbers, kind and sequence change in turn, must give each the key a fresh writer gives,
// also where the key is cut.
TEST(FlowNoWriter, GivesEachKeyWhatAFreshWriterGives) {
  struct Origin {
    const char* cwanId;
    const char* store;
    const char* scale;
    _STSystemTime date;
    int32_t ticketNo;
    int32_t subNo;
  };
  const std::string wide(60, 'W');
  const std::string cutInSequence(57, 'W');  // leaves 2 of the 4 sequence digits inside 99
  const _STSystemTime date = Date(2026, 12, 22, 10, 15, 7);
  const Origin origins[] = {
      {"WAN-7", "S001", "12", date, 45, 3},
      {"WAN-7", "S001", "12", Date(2026, 12, 22, 10, 15, 8), 45, 3},
      {"WAN-7", "S001", "12", Date(2026, 12, 22, 10, 15, 8), 46, 3},
      {"WAN-7", "S001", "13", Date(2026, 12, 22, 10, 15, 8), 46, 3},
      {"WAN-7", "S00", "13", Date(2026, 12, 22, 10, 15, 8), 46, 3},
      {"WAN-", "S00", "13", Date(2026, 12, 22, 10, 15, 8), 46, 4},
      {nullptr, nullptr, nullptr, date, 0, 0},
      {"", "", "0", date, 0, 0},
      {"", "", "0", Date(65535, 0, 65535, 99, 100, 7), -1, 1234567},
      {wide.c_str(), wide.c_str(), "1", date, 45, 3},
      {cutInSequence.c_str(), "S", "1", date, 45, 3},
      {"W", "S", "1", Date(65535, 65535, 65535, 65535, 65535, 65535), INT32_MIN, INT32_MAX},
      {"WAN-7", "S001", "12", date, 45, 3},
  };
  // One writer is given every key's origin, the other each origin once, as a record gives
  // it for all of its keys.
  vxn27::FlowNoWriter writer;
  vxn27::FlowNoWriter recordWriter;
  for (const Origin& o : origins) {
    recordWriter.Origin(o.cwanId, o.store, o.scale);
    for (int32_t kind : {6, 1, 300, 12345, -7}) {
      for (int32_t sequence : {1, 2, 0, -1, 127, -128, 12345, INT32_MAX, INT32_MIN}) {
        const std::string expected = BuildFlowNo(o.cwanId, o.store, o.scale, o.date, o.ticketNo, o.subNo, sequence, kind);
        EXPECT_EQ(expected, writer.Key(o.cwanId, o.store, o.scale, o.date, o.ticketNo, o.subNo, sequence, kind))
            << o.ticketNo << " " << kind << " " << sequence;
        EXPECT_EQ(expected, recordWriter.Key(o.date, o.ticketNo, o.subNo, sequence, kind))
            << o.ticketNo << " " << kind << " " << sequence;
      }
    }
  }
}

TEST(ScaleModelName, CoversTypes0To28) {
  struct Case {
    uint32_t type;
    const char* name;
  };
  for (const Case& c : {Case{0, "n22"}, Case{5, "n27"}, Case{14, "Unknown"}, Case{28, "n50"}}) {
    // The function allocates the name with new[] and frees what the pointer held before, so the
    // pointer must start as null and the caller must delete[] the last name. Type 14 counts as
    // known although its name is Unknown.
    char* name = nullptr;
    EXPECT_TRUE(vxn27::GetScaleTypeName(c.type, &name)) << c.type;
    EXPECT_STREQ(c.name, name);
    delete[] name;
  }
  char* name = nullptr;
  vxn27::GetScaleTypeName(5, &name);
  EXPECT_FALSE(vxn27::GetScaleTypeName(29, &name));  // frees the earlier name
  EXPECT_EQ(nullptr, name);
  EXPECT_FALSE(vxn27::GetScaleTypeName(0xFFFFFFFFu, &name));
}

TEST(ScaleAndStore, FollowsUseStore) {
  struct Case {
    uint16_t word;
    int useStore;
    int32_t scaleNo;
    const char* store;
  };
  // With setting 1 the low 5 bits are the scale: 291 = 9 * 32 + 3. With 2 the last two decimal
  // digits are the store, without a leading zero: 12305 gives 123 and 5. Settings 0 and 3 keep the
  // whole word and use the fallback store.
  for (const Case& c : {Case{291, 1, 3, "9"}, Case{0xFFFF, 1, 31, "2047"}, Case{12345, 2, 123, "45"},
                        Case{12305, 2, 123, "5"}, Case{65535, 2, 655, "35"}, Case{7, 2, 0, "7"},
                        Case{0xFFFF, 0, 65535, "fallback"}, Case{300, 3, 300, "fallback"}}) {
    const vxn27::ScaleAndStore result = vxn27::SplitScaleAndStore(c.word, c.useStore, "fallback");
    EXPECT_EQ(c.scaleNo, result.scaleNo) << c.word << " " << c.useStore;
    EXPECT_EQ(c.store, result.store) << c.word << " " << c.useStore;
  }
  EXPECT_EQ("", vxn27::SplitScaleAndStore(5, 0, nullptr).store);
}

}  // namespace
