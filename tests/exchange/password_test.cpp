/*
 * Turns password objects into records and deletes them on a simulated scale, checking the bytes at
 * both ends. The first test calls the command directly: the type picks the table and the record
 * size, and control 3 gives zeros in place of the password. The fixture's tests write an XML input
 * file, run a whole delete through a HostTask, and then read the simulator's requests, the
 * command's counters and the events. Input, stored records and faults are set up before the run
 * they belong to.
 */
#include <gtest/gtest.h>

#include <memory>

#include "exchange/exchange_fixture.h"
#include "exchange/password.h"
#include "support/hex.h"
#include "vxhost/objects/exchange.h"

namespace vxtest {
namespace {

struct RecordCase {
  int type;
  const char* password;  // null: unset
  int control;
  int result;
  int tableCode;
  const char* hex;
};

TEST(PasswordRecord, LayoutsByType) {
  // Text longer than six characters is cut and shorter text filled up with '0' (0x30), so "-42"
  // gives 2d 34 32 30 30 30. Type 6 is a little-endian integer instead: -5 gives fb ff ff ff. An
  // unset type 2 password has zero bytes where a set one has digits.
  const RecordCase cases[] = {
      {5, "123", 1, 6, 804, "31 32 33 30 30 30"},
      {5, "12345678", 1, 6, 804, "31 32 33 34 35 36"},
      {5, "-42", 1, 6, 804, "2d 34 32 30 30 30"},
      {5, "abc", 1, 6, 804, "30 30 30 30 30 30"},  // not a number: the value 0
      {2, "42", 1, 8, 800, "34 32 30 30 30 30 84 fc"},
      {2, nullptr, 1, 8, 800, "00 00 00 00 00 00 84 fc"},
      {6, "-5", 1, 4, 801, "fb ff ff ff"},
      {6, nullptr, 1, 4, 801, "00 00 00 00"},
      {2, "42", 3, 8, 800, "00 00 00 00 00 00 00 00"},
      {5, "42", 3, 6, 804, "00 00 00 00 00 00"},
      {6, "42", 3, 4, 801, "00 00 00 00"},
      {3, "42", 1, -20097, 801, ""},  // the table code stays the last one set
  };
  // One command serves the whole table, so the order of the rows matters: the refused type 3 row
  // expects the 801 that the type 6 row before it set.
  CVXN27_Password_STD command;
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.password ? c.password : "null"));
    CVXObjectPassword password;
    password.Type(static_cast<EPasswordType>(c.type));
    password.Password(c.password);
    unsigned char* record = nullptr;
    EXPECT_EQ(c.result, command.StructDataToScaleData(&password, c.control, &record));
    // The record is a new[] array that the caller must free; a pointer still null after a refusal
    // frees nothing.
    const std::unique_ptr<unsigned char[]> owned(record);
    EXPECT_EQ(c.tableCode, command.CommandNo());
    EXPECT_EQ(c.hex, c.result > 0 ? ToHex(record, static_cast<size_t>(c.result)) : "");
  }
}

class PasswordDeleteTest : public ExchangeTest {
 protected:
  // ASSERT_TRUE returns from this helper only, so a failed write is reported but the calling test
  // still goes on to its run.
  void WriteInput(n27::HostTask& task, const std::vector<std::pair<int, const char*>>& passwords) {
    CVXObjectDatas input;
    for (const auto& [type, text] : passwords) {
      auto* entry = new CVXObjectPassword();
      entry->Type(static_cast<EPasswordType>(type));
      entry->Password(text);
      input.Data()->push_back(entry);
    }
    ASSERT_TRUE(input.SerializeToFile(task.InputPath("passwords.xml").c_str()));
  }
  CVXN27_Password_STD command;
};

// An entry of a type the scale lacks comes first: it counts as failed and the delete
// goes on with the others instead of running off the entries.
TEST_F(PasswordDeleteTest, DeletesEachTypeAndSkipsAnUnsupportedOne) {
  simulator.AddRecord(800, Hex("31 32 33 30 30 30 84 fc"));
  simulator.AddRecord(804, Hex("39 39 39 30 30 30"));
  simulator.AddRecord(801, Hex("2a 00 00 00"));
  n27::HostTask task(command, "passwords", Address());
  Watch(task);
  WriteInput(task, {{3, "1"}, {2, "123"}, {5, "999"}, {6, "42"}});
  ASSERT_EQ(0, task.Run(vxhost::kDelete, EControl_Key, "passwords.xml"));

  const auto requests = simulator.Requests();
  // Four entries give three requests, because type 3 has no table to delete from.
  ASSERT_EQ(3u, requests.size());
  // Control, record count and length, table code; then the record.
  EXPECT_EQ("04 01 00 08 00 20 03 | 00 00 00 00 00 00 00 00", ToHex(requests[0].data() + 3, 7) + " | " + ToHex(requests[0].data() + 16, 8));
  // Read as 03, 01 00, 06 00, 24 03: control 3, one record of 6 bytes, table 0x0324 = 804. Type 5
  // goes out with control 3, the other two types with control 4.
  EXPECT_EQ("03 01 00 06 00 24 03 | 00 00 00 00 00 00", ToHex(requests[1].data() + 3, 7) + " | " + ToHex(requests[1].data() + 16, 6));
  EXPECT_EQ("04 01 00 04 00 21 03 | 00 00 00 00", ToHex(requests[2].data() + 3, 7) + " | " + ToHex(requests[2].data() + 16, 4));
  for (int table : {800, 801, 804}) EXPECT_TRUE(simulator.Records(table).empty()) << table;
  EXPECT_EQ(3, command.Succeeded());
  EXPECT_EQ(1, command.Failed());
  EXPECT_EQ(4, command.Total());
  EXPECT_EQ(4u, EventsOfType(6).size());
  EXPECT_EQ(1u, EventsOfType(3).size());
  // No password text reaches a log line or an event.
  for (const std::string& line : logLines) EXPECT_EQ(std::string::npos, line.find("999")) << line;
}

TEST_F(PasswordDeleteTest, EmptyInputFinishesAtOnce) {
  n27::HostTask task(command, "passwords", Address());
  Watch(task);
  WriteInput(task, {});
  ASSERT_EQ(0, task.Run(vxhost::kDelete, EControl_Key, "passwords.xml"));
  EXPECT_TRUE(EventsOfType(2).empty());
  EXPECT_EQ(1u, EventsOfType(3).size());
  EXPECT_TRUE(simulator.Requests().empty());
}

TEST_F(PasswordDeleteTest, RefusedReplyStopsTheDelete) {
  simulator.InjectFault(1, n27::Fault::StatusE000);
  n27::HostTask task(command, "passwords", Address());
  WriteInput(task, {{2, "1"}, {6, "2"}});
  // The first refused reply ends the run, so the type 6 entry is not sent.
  EXPECT_EQ(-99999, task.Run(vxhost::kDelete, EControl_Key, "passwords.xml"));
  EXPECT_EQ(1u, simulator.Requests().size());
  EXPECT_EQ(0, command.Succeeded());

  // A missing input file returns the same value as a refused reply; the code in LastFailure tells
  // what happened.
  EXPECT_EQ(-99999, task.Run(vxhost::kDelete, EControl_Key, "missing.xml"));
  EXPECT_EQ(2, task.LastFailure()->code);
}

}  // namespace
}  // namespace vxtest
