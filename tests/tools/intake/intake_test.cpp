// The intake service over loopback: `n27 listen` as a process of its own, scales pushing
// the sample sales at it, the ticket store read back with `n27 tickets`.
#include <sqlite3.h>
#if defined(_WIN32)
#include <csignal>

#include "support/n27_run.h"  // windows.h first
#include <psapi.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/plugin.h"
#include "driver/realtime_host.h"
#include "scale_sim/sales_push.h"
#include "intake/ticket_store.h"
#include "vxhost/common.h"
#include "vxhost/object_json.h"
#include "support/n27_run.h"

namespace {

namespace fs = std::filesystem;
using vxtest::RunN27;

// A fresh folder for one test's ticket store, removed afterwards.
class Folder {
 public:
  Folder() : m_path(fs::temp_directory_path() / ("n27-intake-" + std::to_string(s_process) + "-" + std::to_string(s_next++))) {
    fs::create_directories(m_path);
  }
  ~Folder() { fs::remove_all(m_path); }
  std::string File(const char* name) const { return (m_path / name).string(); }

 private:
  static inline const unsigned s_process = std::random_device{}();  // test processes run side by side
  static inline int s_next = 0;
  fs::path m_path;
};

std::string Samples(const char* file) { return std::string(VX_SAMPLES_DIR) + "/rt/" + file; }

std::vector<std::vector<uint8_t>> SalesOf(const char* file) {
  std::vector<std::vector<uint8_t>> packets;
  for (const n27::PacketLine& line : n27::ReadPackets(Samples(file))) packets.push_back(line.bytes);
  return packets;
}

// A packet of the sample session under another ticket number.
std::vector<uint8_t> WithTicketNumber(std::vector<uint8_t> packet, uint16_t number) {
  vxframe::PutU16(packet, n27::PacketHeaderLength(packet, false) + 2, number);
  vxframe::SealCrc(packet);
  return packet;
}

// The service commits what arrives together as one batch: a resend that comes in the same
// batch as its first copy is known as a resend, and the numbering is followed sale by sale.
// Runs SQL on a ticket store behind its back: an older version made, odd rows written.
void ExecuteSql(const std::string& db, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, sql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

TEST(TicketStore, ABatchKnowsAResendInItAndFollowsTheNumberingSaleBySale) {
  Folder folder;
  n27::TicketStore store(folder.File("tickets.db"), n27::TicketStore::Access::Write);
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  const std::vector<uint8_t> line = SalesOf("new_protocol.hex").front();
  std::vector<std::unique_ptr<CVXObjectTicket>> tickets;
  std::vector<n27::Sale> sales;
  for (uint16_t number : {45, 45, 46, 49, 2}) {
    tickets.push_back(host.Feed(WithTicketNumber(line, number), scale, "127.0.0.1:1").ticket);
    sales.push_back({12, "", "127.0.0.1:1", tickets.back().get()});
  }
  std::vector<n27::GapEvent> gaps;
  using Outcome = n27::TicketStore::Outcome;
  EXPECT_EQ((std::vector<Outcome>{Outcome::Stored, Outcome::StoredAlready, Outcome::Stored, Outcome::Stored, Outcome::Stored}),
            store.Store(sales, &gaps));
  ASSERT_EQ(2u, gaps.size());
  EXPECT_EQ((std::vector<std::string>{"skipped", "restarted"}), (std::vector<std::string>{gaps[0].kind, gaps[1].kind}));
  EXPECT_EQ((std::vector<int64_t>{46, 49, 49, 2}), (std::vector<int64_t>{gaps[0].previous, gaps[0].next, gaps[1].previous, gaps[1].next}));
  EXPECT_EQ(4u, store.Tickets({}).size());
  EXPECT_EQ(2u, store.Gaps({}).size());
}

// A ticket of scale 12 carrying the given keys, its own first and one item line for each
// other, and a ticket number.
struct KeyedTickets {
  std::vector<std::unique_ptr<CVXObjectTicket>> tickets;
  n27::Sale Add(std::vector<const char*> keys, int32_t number, const char* sender = "127.0.0.1:1") {
    tickets.emplace_back(CVXObjectTicket::CreateInstance(nullptr));
    CVXObjectTicket& ticket = *tickets.back();
    ticket.FlowNo(keys.front());
    ticket.TicketNo(number);
    for (size_t i = 1; i < keys.size(); ++i) {
      CVXObjectTicketRegistration* line = CVXObjectTicketRegistration::CreateInstance(nullptr);
      line->FlowNo(keys[i]);
      ticket.Registration()->push_back(line);
    }
    return {12, "", sender, &ticket};
  }
};

std::vector<std::string> TicketKeys(const n27::TicketStore& store) {
  std::vector<std::string> keys;
  for (const n27::TicketStore::StoredTicket& ticket : store.Tickets({})) keys.push_back(ticket.key);
  return keys;
}

// A ticket is a resend when any one of its keys is stored, even when its others are new:
// nothing of it is written, not even its new keys, which a later ticket may still bring.
// A key too short to carry a sale's time is stored and known again as any other.
TEST(TicketStore, OneStoredKeyMakesATicketAResendAndNothingOfItIsWritten) {
  Folder folder;
  n27::TicketStore store(folder.File("tickets.db"), n27::TicketStore::Access::Write);
  KeyedTickets made;
  using Outcome = n27::TicketStore::Outcome;
  std::vector<n27::GapEvent> gaps;
  const std::vector<n27::Sale> first = {made.Add({"0001-W-1-S-12-20261222-101507-000045-000000-0000", "A-line"}, 45),
                                        made.Add({"short"}, 46)};
  EXPECT_EQ((std::vector<Outcome>{Outcome::Stored, Outcome::Stored}), store.Store(first, &gaps));
  // New keys in front of a stored one, in one batch with a ticket bringing one of them.
  const std::vector<n27::Sale> second = {made.Add({"B", "C-line", "A-line"}, 47), made.Add({"B"}, 48), made.Add({"short"}, 49),
                                         made.Add({"C-line", "D-line"}, 50)};
  EXPECT_EQ((std::vector<Outcome>{Outcome::StoredAlready, Outcome::Stored, Outcome::StoredAlready, Outcome::Stored}),
            store.Store(second, &gaps));
  EXPECT_EQ((std::vector<std::string>{"0001-W-1-S-12-20261222-101507-000045-000000-0000", "short", "B", "C-line"}), TicketKeys(store));
  // The resends' numbers were not followed: 46, 48 and 50 are two gaps, not none.
  ASSERT_EQ(2u, gaps.size());
  EXPECT_EQ((std::vector<int64_t>{46, 48, 48, 50}), (std::vector<int64_t>{gaps[0].previous, gaps[0].next, gaps[1].previous, gaps[1].next}));
}

// What the writer knows of the numbering between its transactions gives way to what another
// connection committed, and a transaction that fails leaves none of its numbers behind.
// A scale's sales at a glance: its tickets stored in the time given, their amounts and
// gaps, and its last one whenever it was stored; another scale's are not among them.
TEST(TicketStore, AScalesSalesAreCountedBetweenTheTimesGivenAndItsLastOneWhenever) {
  Folder folder;
  n27::TicketStore store(folder.File("tickets.db"), n27::TicketStore::Access::Write);
  KeyedTickets made;
  std::vector<n27::Sale> sales;
  const std::pair<const char*, int32_t> numbered[] = {{"T-1", 1}, {"T-2", 2}, {"T-5", 5}};
  const double amounts[] = {0.1, 0.2, 1.25};
  for (size_t k = 0; k < std::size(numbered); ++k) {
    sales.push_back(made.Add({numbered[k].first}, numbered[k].second));
    made.tickets.back()->Amount(amounts[k]);
  }
  sales.push_back(made.Add({"U-1"}, 7));
  sales.back().scale = 13;
  std::vector<n27::GapEvent> gaps;
  store.Store(sales, &gaps);
  const std::string received = store.Tickets({}).back().received;
  ASSERT_GE(received.size(), 19u) << received;
  const std::string second = received.substr(0, 19);  // the batch's second, stored to the millisecond

  const n27::TicketStore::ScaleSales all = store.Sales(12, second, "9999-12-31T23:59:59");
  EXPECT_EQ(3, all.tickets);
  EXPECT_NEAR(1.55, all.amount, 1e-9);
  EXPECT_EQ(1, all.gaps);
  EXPECT_EQ(received, all.lastStored);
  // A day that ends before the second they were stored in has none of them, but the last stays.
  const n27::TicketStore::ScaleSales before = store.Sales(12, "2000-01-01T00:00:00", second);
  EXPECT_EQ(0, before.tickets);
  EXPECT_EQ(0, before.amount);
  EXPECT_EQ(0, before.gaps);
  EXPECT_EQ(received, before.lastStored);
  EXPECT_EQ(1, store.Sales(13, second, "9999-12-31T23:59:59").tickets);
  const n27::TicketStore::ScaleSales never = store.Sales(14, second, "9999-12-31T23:59:59");
  EXPECT_EQ(0, never.tickets);
  EXPECT_FALSE(never.lastStored);
}

TEST(TicketStore, TheNumberingFollowsOtherWritersAndOutlivesNoFailedTransaction) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  n27::TicketStore store(db, n27::TicketStore::Access::Write);
  KeyedTickets made;
  std::vector<n27::GapEvent> gaps;
  const std::vector<n27::Sale> first = {made.Add({"K45"}, 45)};
  store.Store(first, &gaps);

  ASSERT_NO_FATAL_FAILURE(ExecuteSql(db, "UPDATE scales SET last_ticket_no = 60; "
                                           "INSERT INTO tickets (flow_no, scale, store, received, sender, object) VALUES "
                                           "('elsewhere', 7, '', '2026-12-22T10:15:00.000Z', '127.0.0.1:2', '{}'); "
                                           "CREATE TRIGGER refuse BEFORE INSERT ON tickets WHEN NEW.sender = 'refused' "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  const std::vector<n27::Sale> second = {made.Add({"K46"}, 46)};
  store.Store(second, &gaps);
  ASSERT_EQ(1u, gaps.size());
  EXPECT_EQ((std::vector<int64_t>{60, 46}), (std::vector<int64_t>{gaps[0].previous, gaps[0].next}));

  const std::vector<n27::Sale> failing = {made.Add({"K47"}, 47), made.Add({"K48"}, 48, "refused")};
  EXPECT_THROW(store.Store(failing, &gaps), n27::StoreError);
  const std::vector<n27::Sale> third = {made.Add({"K48"}, 48)};
  store.Store(third, &gaps);
  ASSERT_EQ(2u, gaps.size());
  EXPECT_EQ((std::vector<int64_t>{46, 48}), (std::vector<int64_t>{gaps[1].previous, gaps[1].next}));
  EXPECT_EQ((std::vector<std::string>{"K45", "elsewhere", "K46", "K48"}), TicketKeys(store));
  EXPECT_EQ(2u, store.Gaps({}).size());
}

// The tickets of every sample session, as the plug-in makes them for a scale taken in by default.
struct SampleTickets {
  std::vector<std::unique_ptr<CVXObjectTicket>> tickets;
  std::vector<n27::Sale> sales;
  void Add(const char* file, const char* edition, int32_t scale) {
    n27::Plugin plugin(VX_PLUGIN_PATH);
    n27::RealTimeHost host(plugin, edition);
    CVXObjectScale object;
    for (const std::vector<uint8_t>& packet : SalesOf(file)) {
      std::unique_ptr<CVXObjectTicket> ticket = host.Feed(packet, object, "127.0.0.1:1").ticket;
      if (!ticket || (!ticket->FlowNo() && ticket->Registration()->empty() && ticket->Payment()->empty())) continue;
      tickets.push_back(std::move(ticket));
      sales.push_back({scale, "", "127.0.0.1:1", tickets.back().get()});
    }
  }
};

// A ticket store as its first version made it: the ticket objects without their lists, and
// the lines and payments as rows of tables of their own.
void WriteFirstVersionStore(const std::string& path, const std::vector<n27::Sale>& sales) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, R"(
    PRAGMA page_size = 2048; PRAGMA journal_mode = WAL;
    CREATE TABLE tickets (id INTEGER PRIMARY KEY, flow_no TEXT NOT NULL UNIQUE, scale INTEGER NOT NULL,
      store TEXT NOT NULL, ticket_no INTEGER, received TEXT NOT NULL, sender TEXT NOT NULL, object TEXT NOT NULL);
    CREATE TABLE lines (flow_no TEXT PRIMARY KEY, ticket_id INTEGER NOT NULL REFERENCES tickets(id),
      position INTEGER NOT NULL, object TEXT NOT NULL);
    CREATE TABLE payments (flow_no TEXT PRIMARY KEY, ticket_id INTEGER NOT NULL REFERENCES tickets(id),
      position INTEGER NOT NULL, object TEXT NOT NULL);
    CREATE INDEX lines_by_ticket ON lines(ticket_id, position);
    CREATE INDEX payments_by_ticket ON payments(ticket_id, position);
    CREATE TABLE scales (scale INTEGER NOT NULL, store TEXT NOT NULL, last_ticket_no INTEGER NOT NULL, PRIMARY KEY (scale, store));
    CREATE TABLE gaps (id INTEGER PRIMARY KEY, scale INTEGER NOT NULL, store TEXT NOT NULL, previous INTEGER NOT NULL,
      next INTEGER NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('skipped', 'restarted')), at TEXT NOT NULL);
    INSERT INTO gaps (scale, store, previous, next, kind, at) VALUES (12, '', 40, 45, 'skipped', '2026-12-22T10:15:00.000Z');
    PRAGMA user_version = 1;)", nullptr, nullptr, nullptr));
  const auto run = [db](const std::string& sql, const std::vector<std::string>& texts) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr));
    for (size_t i = 0; i < texts.size(); ++i) sqlite3_bind_text(statement, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(statement)) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  };
  int64_t id = 0;
  for (const n27::Sale& sale : sales) {
    nlohmann::json object = vxjson::ToJson(*sale.ticket);
    std::vector<std::pair<std::string, nlohmann::json>> lists;
    for (const char* list : {"Registration", "Payment"})
      if (object.contains(list)) {
        lists.emplace_back(list, object[list]);
        object.erase(list);
      }
    const std::string key = object.contains("FlowNo") ? object["FlowNo"].get<std::string>() : lists.front().second[0]["FlowNo"].get<std::string>();
    const std::string number = std::to_string(sale.ticket->TicketNo().GetValueOrDefault());
    run("INSERT INTO tickets (flow_no, scale, store, ticket_no, received, sender, object) VALUES (?1, 12, '', ?2, "
        "'2026-12-22T10:15:00.000Z', ?3, ?4)",
        {key, number, sale.sender, vxjson::Dump(object)});
    ++id;
    for (const auto& [list, entries] : lists)
      for (size_t position = 0; position < entries.size(); ++position)
        run(std::string("INSERT INTO ") + (list == "Registration" ? "lines" : "payments") + " VALUES (?1, ?2, ?3, ?4)",
            {entries[position]["FlowNo"].get<std::string>(), std::to_string(id), std::to_string(position), vxjson::Dump(entries[position])});
  }
  run("INSERT INTO scales VALUES (12, '', 99)", {});
  sqlite3_close(db);
}

int64_t UserVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  const int64_t version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

// A store of the first version is read as it is, and upgraded when the service opens it:
// every ticket with its lines and payments shows as before and as a new store shows the same
// sales, its keys still know a resend, its numbering and gaps go on.
TEST(TicketStore, AFirstVersionStoreIsReadAndUpgradedWithoutLosingATicket) {
  Folder folder;
  SampleTickets samples;
  samples.Add("new_protocol.hex", "", 12);
  samples.Add("old_protocol.hex", "", 12);
  samples.Add("norvale_session.hex", "Norvale", 12);
  const std::string old = folder.File("first.db");
  WriteFirstVersionStore(old, samples.sales);
  const std::string fresh = folder.File("fresh.db");
  {
    n27::TicketStore store(fresh, n27::TicketStore::Access::Write);
    std::vector<n27::GapEvent> gaps;
    store.Store(samples.sales, &gaps);
  }
  const vxtest::N27Result expected = RunN27({"tickets", "--db", fresh});
  ASSERT_EQ(0, expected.status) << expected.err;
  ASSERT_EQ(samples.sales.size(), expected.Lines().size());

  const vxtest::N27Result asItWas = RunN27({"tickets", "--db", old});
  EXPECT_EQ(0, asItWas.status) << asItWas.err;
  EXPECT_EQ(expected.out, asItWas.out);
  EXPECT_EQ(1, UserVersion(old));

  n27::TicketStore upgraded(old, n27::TicketStore::Access::Write);
  EXPECT_EQ(5, UserVersion(old));
  const vxtest::N27Result after = RunN27({"tickets", "--db", old});
  EXPECT_EQ(0, after.status) << after.err;
  EXPECT_EQ(expected.out, after.out);
  const vxtest::N27Result csvBefore = RunN27({"tickets", "--db", old, "--format", "csv"});
  EXPECT_EQ(asItWas.Lines().size() + 1, static_cast<size_t>(std::count(csvBefore.out.begin(), csvBefore.out.end(), '\n')));
  const vxtest::N27Result gapsAfter = RunN27({"tickets", "gaps", "--db", old});
  EXPECT_NE(std::string::npos, gapsAfter.out.find(R"("previous":40,"next":45,"kind":"skipped")")) << gapsAfter.out;

  // Every key of every ticket, lines and payments among them, is known again.
  std::vector<n27::GapEvent> gaps;
  const std::vector<n27::TicketStore::Outcome> outcomes = upgraded.Store(samples.sales, &gaps);
  EXPECT_EQ(std::vector<n27::TicketStore::Outcome>(samples.sales.size(), n27::TicketStore::Outcome::StoredAlready), outcomes);
  // The next ticket number of the scale follows the last one the first version kept.
  std::vector<std::unique_ptr<CVXObjectTicket>> renumbered;
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  renumbered.push_back(host.Feed(WithTicketNumber(SalesOf("new_protocol.hex").front(), 100), scale, "127.0.0.1:1").ticket);
  const n27::Sale sale{12, "", "127.0.0.1:1", renumbered.back().get()};
  EXPECT_EQ(std::vector<n27::TicketStore::Outcome>{n27::TicketStore::Outcome::Stored}, upgraded.Store({&sale, 1}, &gaps));
  EXPECT_TRUE(gaps.empty());
}

// Scales pushing without a pause never leave the store idle: the log is still copied back
// into the database and starts over, so that it stays bounded however many tickets come in.
TEST(TicketStore, TheLogStaysBoundedUnderAStreamOfCommits) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  n27::TicketStore store(db, n27::TicketStore::Access::Write, n27::TicketStore::Sync::Normal);
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  constexpr int kScales = 2;
  std::vector<n27::GapEvent> gaps;
  for (uint16_t number = 1; number <= 3000; ++number) {
    std::vector<std::unique_ptr<CVXObjectTicket>> tickets;
    std::vector<n27::Sale> sales;
    for (int k = 0; k < kScales; ++k) {
      const std::vector<uint8_t> packet = n27::WithScaleWord(WithTicketNumber(session[number % session.size()], number), static_cast<uint16_t>(20 + k), false);
      tickets.push_back(host.Feed(packet, scale, "127.0.0.1:1").ticket);
      sales.push_back({20 + k, "", "127.0.0.1:1", tickets.back().get()});
    }
    ASSERT_EQ(std::vector<n27::TicketStore::Outcome>(kScales, n27::TicketStore::Outcome::Stored), store.Store(sales, &gaps));
  }
  // Unchecked, the log of these 3,000 commits would pass 50 MB; copied back, it starts over
  // at 4 MB, or at 32 MB at the most when the copying lags behind. The store itself holds
  // most of the 6,000 tickets by then (about 3.8 MB with their card numbers masked): the
  // log was copied back into it.
  EXPECT_LT(fs::file_size(db + "-wal"), 33u * 1024 * 1024);
  EXPECT_GT(fs::file_size(db), 2u * 1024 * 1024);
}

// A packet of the sample session with one byte of its sale's date and time changed: day,
// month, year, hour, minute and second lie one a byte from record offset 68.
std::vector<uint8_t> WithDateByte(std::vector<uint8_t> packet, size_t field, uint8_t value) {
  constexpr size_t kDateOffset = 68;
  packet[n27::PacketHeaderLength(packet, false) + kDateOffset + field] = value;
  vxframe::SealCrc(packet);
  return packet;
}

// A sale whose date or time cannot be is stored, flagged with the reason, not refused: a
// refused sale would be sent again for ever. Item lines, payments and tickets alike; `n27
// tickets` shows the flag as a member of the ticket's line and as the last CSV column.
TEST(TicketStore, ASaleWithAnImpossibleDateIsStoredAndFlaggedWithTheReason) {
  const struct {
    size_t field;
    uint8_t value;
    const char* suspect;  // null: nothing impossible
  } cases[] = {
      {1, 13, "month 13"}, {0, 99, "day 99"},   {3, 25, "hour 25"},       {4, 61, "minute 61"}, {5, 60, "second 60"},
      {1, 0, "month 0"},   {0, 0, "day 0"},     {1, 0xFF, "month 65535"}, {3, 0xFF, "hour 65535"},
      {0, 31, nullptr},    {3, 23, nullptr},    {2, 0xFF, nullptr},  // the 31st of December; 23:mm; the year 1999
  };
  Folder folder;
  const std::string db = folder.File("tickets.db");
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  std::vector<const char*> expected;
  {
    n27::TicketStore store(db, n27::TicketStore::Access::Write);
    for (const auto& c : cases)
      for (size_t packet : {size_t{0}, size_t{7}, size_t{8}}) {  // an item line, the payments, the ticket
        const std::unique_ptr<CVXObjectTicket> ticket = host.Feed(WithDateByte(session[packet], c.field, c.value), scale, "127.0.0.1:1").ticket;
        ASSERT_TRUE(ticket) << c.field << "=" << int{c.value};
        const n27::Sale sale{12, "", "127.0.0.1:1", ticket.get()};
        std::vector<n27::GapEvent> gaps;
        EXPECT_EQ(std::vector<n27::TicketStore::Outcome>{n27::TicketStore::Outcome::Stored}, store.Store({&sale, 1}, &gaps))
            << c.field << "=" << int{c.value} << ", packet " << packet;
        expected.push_back(c.suspect);
      }
  }
  const vxtest::N27Result json = RunN27({"tickets", "--db", db});
  ASSERT_EQ(0, json.status) << json.err;
  const std::vector<nlohmann::json> lines = json.Lines();
  ASSERT_EQ(expected.size(), lines.size());
  const vxtest::N27Result csv = RunN27({"tickets", "--db", db, "--format", "csv"});
  const std::vector<std::string> rows = csv.TextLines();
  ASSERT_EQ(expected.size() + 1, rows.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(expected[i] != nullptr, lines[i].contains("suspect")) << lines[i].dump();
    if (expected[i] == nullptr) continue;
    EXPECT_EQ(expected[i], lines[i]["suspect"]);
    EXPECT_EQ(std::string(",") + expected[i], rows[i + 1].substr(rows[i + 1].rfind(','))) << rows[i + 1];
  }
}

// A store of the second version (no suspect column) is read as it is and upgraded when the
// service opens it: its tickets show as before, unflagged, and new ones are flagged.
TEST(TicketStore, ASecondVersionStoreIsReadAndUpgraded) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, "");
  CVXObjectScale scale;
  const std::vector<uint8_t> line = SalesOf("new_protocol.hex").front();
  std::vector<n27::GapEvent> gaps;
  const auto store = [&](n27::TicketStore& into, const std::vector<uint8_t>& packet) {
    const std::unique_ptr<CVXObjectTicket> ticket = host.Feed(packet, scale, "127.0.0.1:1").ticket;
    const n27::Sale sale{12, "", "127.0.0.1:1", ticket.get()};
    into.Store({&sale, 1}, &gaps);
  };
  {
    n27::TicketStore made(db, n27::TicketStore::Access::Write);
    store(made, WithDateByte(line, 1, 13));
  }
  ASSERT_NO_FATAL_FAILURE(ExecuteSql(db, "DROP INDEX tickets_by_received; DROP TABLE forwarding; ALTER TABLE tickets DROP COLUMN suspect; PRAGMA user_version = 2;"));

  const vxtest::N27Result asItWas = RunN27({"tickets", "--db", db});
  ASSERT_EQ(0, asItWas.status) << asItWas.err;
  ASSERT_EQ(1u, asItWas.Lines().size());
  EXPECT_FALSE(asItWas.Lines()[0].contains("suspect"));
  {
    n27::TicketStore upgraded(db, n27::TicketStore::Access::Write);
    EXPECT_EQ(5, UserVersion(db));
    store(upgraded, WithDateByte(line, 3, 25));
  }
  const vxtest::N27Result after = RunN27({"tickets", "--db", db});
  ASSERT_EQ(0, after.status) << after.err;
  ASSERT_EQ(2u, after.Lines().size());
  EXPECT_EQ(asItWas.out, after.TextLines()[0] + "\n");
  EXPECT_EQ("hour 25", after.Lines()[1]["suspect"]);
}

// The names of the indexes made on the store's tables, SQLite's own for their keys left out.
std::vector<std::string> IndexNames(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name", -1, &statement, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(statement) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

// A store of the third version has no index on the tickets' time: it is read as it is,
// read-only, and shows the same tickets for every query once the service has opened it and
// added the index.
TEST(TicketStore, AThirdVersionStoreIsReadWithoutItsIndexAndUpgradedWithIt) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  SampleTickets samples;
  samples.Add("new_protocol.hex", "", 12);
  samples.Add("old_protocol.hex", "", 13);
  {
    n27::TicketStore store(db, n27::TicketStore::Access::Write);
    std::vector<n27::GapEvent> gaps;
    store.Store(samples.sales, &gaps);
  }
  const std::vector<std::string> indexes = {"tickets_by_received"};
  ASSERT_EQ(indexes, IndexNames(db));
  ASSERT_NO_FATAL_FAILURE(ExecuteSql(db, "DROP INDEX tickets_by_received; DROP TABLE forwarding; PRAGMA user_version = 3;"));

  const std::vector<std::vector<std::string>> queries = {
      {}, {"--scale", "13"}, {"--since", "2000-01-01"}, {"--since", "2999-01-01"}, {"--scale", "12", "--since", "2000-01-01T00:00"}};
  std::vector<std::string> asItWas;
  for (const std::vector<std::string>& query : queries) {
    std::vector<std::string> arguments = {"tickets", "--db", db};
    arguments.insert(arguments.end(), query.begin(), query.end());
    const vxtest::N27Result run = RunN27(arguments);
    ASSERT_EQ(0, run.status) << run.err;
    asItWas.push_back(run.out);
  }
  EXPECT_EQ(samples.sales.size(), std::count(asItWas[0].begin(), asItWas[0].end(), '\n'));
  EXPECT_EQ(asItWas[0], asItWas[2]);
  EXPECT_EQ("", asItWas[3]);
  EXPECT_NE("", asItWas[1]);
  EXPECT_NE(asItWas[0], asItWas[1]);
  EXPECT_EQ(3, UserVersion(db));
  EXPECT_TRUE(IndexNames(db).empty());

  { n27::TicketStore upgraded(db, n27::TicketStore::Access::Write); }
  EXPECT_EQ(5, UserVersion(db));
  EXPECT_EQ(indexes, IndexNames(db));
  for (size_t i = 0; i < queries.size(); ++i) {
    std::vector<std::string> arguments = {"tickets", "--db", db};
    arguments.insert(arguments.end(), queries[i].begin(), queries[i].end());
    EXPECT_EQ(asItWas[i], RunN27(arguments).out) << i;
  }
}

// A ticket store holding the new protocol's sample session of scale 12.
void StoreNewProtocolSession(const std::string& db) {
  SampleTickets samples;
  samples.Add("new_protocol.hex", "", 12);
  n27::TicketStore store(db, n27::TicketStore::Access::Write);
  std::vector<n27::GapEvent> gaps;
  store.Store(samples.sales, &gaps);
}

// since, until and limit bound a query by the times the tickets were stored (until not
// included) and by their number, oldest first; the gap events take the same bounds.
TEST(TicketStore, QueriesAreBoundedByTimeOfStoringAndByCount) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  StoreNewProtocolSession(db);
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
  // The tickets stored an hour apart from 01:00 on.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "UPDATE tickets SET received = printf('2026-12-22T%02d:00:00.000Z', id)", nullptr, nullptr, nullptr));
  sqlite3_close(raw);
  const n27::TicketStore store(db, n27::TicketStore::Access::Read);
  const auto ids = [&store](n27::TicketStore::Query query) {
    std::vector<std::string> received;
    for (const n27::TicketStore::StoredTicket& ticket : store.Tickets(query)) received.push_back(ticket.received.substr(11, 2));
    return received;
  };
  struct Case {
    std::optional<std::string> since, until;
    std::optional<int64_t> limit;
    std::vector<std::string> hours;
  };
  const Case cases[] = {
      {"2026-12-22T03:00:00", "2026-12-22T05:00:00", std::nullopt, {"03", "04"}},
      {std::nullopt, "2026-12-22T02:30:00", std::nullopt, {"01", "02"}},
      {"2026-12-22T08:00:00", std::nullopt, 1, {"08"}},
      {std::nullopt, std::nullopt, 3, {"01", "02", "03"}},
      {"2026-12-22T05:00:00", "2026-12-22T05:00:00", std::nullopt, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hours, ids({std::nullopt, c.since, c.until, c.limit})) << c.since.value_or("-") << " " << c.until.value_or("-");
  EXPECT_EQ(3u, ids({12, std::nullopt, "2026-12-22T04:00:00", 5}).size());
}

TEST(TicketStore, TimesOfAQueryAreCalendarTimes) {
  EXPECT_EQ("2026-12-22T00:00:00", n27::ParseSince("2026-12-22"));
  EXPECT_EQ("2028-02-29T23:59:00", n27::ParseSince("2028-02-29 23:59Z"));
  for (const char* bad : {"2026-13-01", "2026-02-29", "2026-12-22T24:00", "2026-12-22T10:60", "2026-12-22T10:00:61", "22.12.2026"}) {
    try {
      n27::ParseSince(bad, "until=");
      ADD_FAILURE() << bad << " was taken";
    } catch (const n27::InputError& error) {
      EXPECT_EQ(0u, std::string(error.what()).find(std::string("until= ") + bad + ": ")) << error.what();
    }
  }
}

// Head office gets the tickets oldest first; the store's position moves only forward, once head
// office has committed them. A store of the fourth version has forwarded nothing: all of it waits.
TEST(TicketStore, TicketsWaitForHeadOfficeOldestFirstAndAnOlderStoresAllWait) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  StoreNewProtocolSession(db);
  ASSERT_NO_FATAL_FAILURE(ExecuteSql(db, "DROP TABLE forwarding; PRAGMA user_version = 4;"));
  const int64_t stored = static_cast<int64_t>(n27::TicketStore(db, n27::TicketStore::Access::Read).Tickets({}).size());
  ASSERT_GT(stored, 3);
  EXPECT_EQ(stored, n27::TicketStore(db, n27::TicketStore::Access::Read).Backlog().count);
  EXPECT_THROW(n27::TicketStore forwarding(db, n27::TicketStore::Access::Forward), n27::InputError) << "the intake upgrades it first";

  { n27::TicketStore upgraded(db, n27::TicketStore::Access::Write); }
  n27::TicketStore forwarder(db, n27::TicketStore::Access::Forward);
  const std::vector<n27::TicketStore::StoredTicket> all = forwarder.Tickets({});
  std::vector<std::string> keys;
  const int64_t last = forwarder.VisitUnforwarded(2, [&](int64_t, const n27::TicketRow& row) { keys.emplace_back(row.key); });
  EXPECT_EQ((std::vector<std::string>{all[0].key, all[1].key}), keys);
  forwarder.MarkForwarded(last);
  forwarder.MarkForwarded(last - 1);
  const n27::ForwardBacklog backlog = forwarder.Backlog();
  EXPECT_EQ(stored - 2, backlog.count);
  EXPECT_EQ(all[2].received, backlog.oldestReceived);
  keys.clear();
  forwarder.VisitUnforwarded(1, [&](int64_t, const n27::TicketRow& row) { keys.emplace_back(row.key); });
  EXPECT_EQ(std::vector<std::string>{all[2].key}, keys);
}

// A ticket's line is its stored form masked and flagged as its parsed form would be: the
// payments' card numbers masked where they are (and only theirs), the flag a member in its
// place among the others. Forms the service never writes, a card number with an escape in it
// or a member that sorts after the flag, show the same way.
TEST(TicketStore, TicketsShowTheirStoredFormMaskedAndFlaggedAsTheParsedFormWould) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  SampleTickets samples;
  samples.Add("new_protocol.hex", "", 12);
  {
    n27::TicketStore store(db, n27::TicketStore::Access::Write, n27::TicketStore::Sync::Normal, n27::TicketStore::CardNumbers::Full);
    std::vector<n27::GapEvent> gaps;
    store.Store(samples.sales, &gaps);
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, R"(
    UPDATE tickets SET suspect = 'month 13' WHERE id % 3 = 0;
    INSERT INTO tickets (flow_no, scale, store, received, sender, object, suspect) VALUES
      ('odd-1', 12, '', '2026-12-22T10:15:00.000Z', '127.0.0.1:1',
       '{"Amount":1.5,"Payment":[{"CardNo":"4000\"123412341234","PaymentID":1},[{"CardNo":"4000123412341234"}]],"zeta":1}', 'day 0'),
      ('odd-2', 12, '', '2026-12-22T10:15:00.000Z', '127.0.0.1:1',
       '{"Payment":[{"CardNo":"4000123412341234","Inner":{"CardNo":"4000123412341234"}}],"Registration":[{"CardNo":"4000123412341234"}]}', NULL),
      ('odd-3', 12, '', '2026-12-22T10:15:00.000Z', '127.0.0.1:1', '{}', 'hour 25');)",
                                  nullptr, nullptr, nullptr));
  sqlite3_stmt* rows = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw, "SELECT object, suspect FROM tickets ORDER BY id", -1, &rows, nullptr));
  std::string masked, secrets;
  size_t changed = 0;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
    nlohmann::json object = nlohmann::json::parse(stored);
    if (sqlite3_column_type(rows, 1) != SQLITE_NULL) object["suspect"] = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    secrets += vxjson::Dump(object) + "\n";
    n27::MaskCardNumbers(object);
    masked += vxjson::Dump(object) + "\n";
    if (vxjson::Dump(object) != stored) ++changed;
  }
  sqlite3_finalize(rows);
  sqlite3_close(raw);
  EXPECT_GT(changed, 3u);
  const vxtest::N27Result shown = RunN27({"tickets", "--db", db});
  ASSERT_EQ(0, shown.status) << shown.err;
  EXPECT_EQ(masked, shown.out);
  EXPECT_NE(std::string::npos, shown.out.find(R"("Inner":{"CardNo":"4000123412341234"})")) << shown.out;
  EXPECT_EQ(secrets, RunN27({"tickets", "--db", db, "--show-secrets"}).out);
}

// First six and last four kept; a number of ten or fewer keeps its last four at most and
// never more than half of it; a masked number masks to itself. A character is a UTF-8
// sequence, or a byte that starts none.
TEST(CardNumbers, AreMaskedToTheirFirstSixAndLastFourNeverShowingHalfOfAShortOne) {
  const struct {
    const char* number;
    const char* masked;
  } cases[] = {
      {"4000123412341234", "400012******1234"},
      {"12345678901", "123456*8901"},
      {"1234567890", "******7890"},
      {"12345678", "****5678"},
      {"1234567", "****567"},
      {"12", "*2"},
      {"1", "*"},
      {"", ""},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4*\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x80", "\xFF\xFF\xFF\xFF\xFF\xFF*\xFF\xFF\xFF\xFF\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.masked, n27::MaskedCardNumber(c.number)) << c.number;
    EXPECT_EQ(c.masked, n27::MaskedCardNumber(c.masked)) << c.number;
  }
}

#if defined(_WIN32)
// Windows has no SIGKILL: a Listener killed on Windows reports it as one.
constexpr int SIGKILL = 9;
using rlim_t = uint64_t;
#endif

// `n27 listen` running in the background: started, then stopped by a signal (on Windows by
// Ctrl-C at its console, or killed with TerminateProcess).
class Listener {
 public:
  // fileSizeLimit: the largest file the service may write, in bytes (0: no limit); beyond
  // it a write fails as on a full disk. stderrUnread: stderr is a pipe of one page, read up to
  // the line naming the port and then not again until the service is stopped.
  Listener(const std::string& db, std::vector<std::string> options = {}, int port = 0, rlim_t fileSizeLimit = 0, bool stderrUnread = false)
      : m_out(db + ".out"), m_err(db + ".err") {
    std::vector<std::string> args = {VX_N27_PATH, "--plugin", VX_PLUGIN_PATH, "listen", "--udp", "127.0.0.1:" + std::to_string(port), "--db", db};
    args.insert(args.end(), options.begin(), options.end());
    // A service started again on the same store writes the same files: what an earlier one
    // wrote must not pass for this one being ready.
    for (const std::string& file : {m_out, m_err}) fs::remove(file);
#if defined(_WIN32)
    // Neither a file size limit nor a pipe of a size of its own for a process there.
    EXPECT_TRUE(fileSizeLimit == 0 && !stderrUnread) << "a POSIX-only Listener";
    m_process = std::make_unique<vxtest::N27Process>(std::vector<std::string>(args.begin() + 3, args.end()), m_out, m_err);
#else
    int errPipe[2] = {-1, -1};
    if (stderrUnread && ::pipe(errPipe) == 0) ::fcntl(errPipe[1], F_SETPIPE_SZ, 4096);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(stderrUnread ? errPipe[1] : ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (fileSizeLimit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Ready once it names its port. A loaded machine, or one running the tests under
    // valgrind, can take many seconds to start a process, so the bound is generous.
    if (stderrUnread) {
      ::close(errPipe[1]);
      m_errPipe = errPipe[0];
      ReadPortFromThePipe();
      return;
    }
#endif
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (m_port == 0 && Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string err = Err();
      const size_t at = err.find("listening on 127.0.0.1:");
      if (at != std::string::npos && err.find('\n', at) != std::string::npos) m_port = std::stoi(err.substr(at + 23));
    }
  }
#if defined(_WIN32)
  int Port() const { return m_port; }
  pid_t Pid() const { return static_cast<pid_t>(m_process->Pid()); }
#else
  ~Listener() {
    if (m_pid > 0) Stop(SIGKILL);
  }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
#endif
  // A scale that pushes quickly and patiently at this listener.
  n27::PushSettings Push(bool norvale = false) const {
    n27::PushSettings settings;
    COsUdpPeer::Resolve("127.0.0.1", m_port, &settings.target, nullptr);
    settings.norvale = norvale;
    settings.resendMs = 40;
    settings.tries = 50;
    return settings;
  }
  // A scale that waits as long as a service may take to start again (see the constructor).
  n27::PushSettings PushThroughARestart() const {
    n27::PushSettings settings = Push();
    settings.resendMs = 100;
    settings.tries = 1200;
    return settings;
  }
  // The exit status; -signal when a signal ended it.
#if defined(_WIN32)
  int Stop(int signal) {
    if (signal != SIGKILL) return m_process->Interrupt();
    m_process->Kill();
    return -SIGKILL;
  }
#else
  int Stop(int signal) {
    // An unread stderr is read to its end from now on, so that nothing waits for it.
    std::thread drain;
    if (m_errPipe >= 0)
      drain = std::thread([this] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(m_errPipe, buffer, sizeof buffer)) > 0;) m_errRead.append(buffer, static_cast<size_t>(got));
      });
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (drain.joinable()) {
      drain.join();
      ::close(m_errPipe);
      m_errPipe = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
#endif
  std::string Out() const { return Read(m_out); }
  std::string Err() const { return m_errRead.empty() ? Read(m_err) : m_errRead; }
  // The counts line it ends with.
  nlohmann::json Counts() const {
    nlohmann::json last;
    std::istringstream lines(Out());
    for (std::string line; std::getline(lines, line);) last = nlohmann::json::parse(line);
    return last;
  }

 private:
#if defined(_WIN32)
  bool Running() const { return m_process->Running(); }
#else
  bool Running() const { return ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
  void ReadPortFromThePipe() {
    char byte = 0;
    while (m_errRead.find('\n', m_errRead.find("listening on 127.0.0.1:")) == std::string::npos && ::read(m_errPipe, &byte, 1) == 1)
      m_errRead += byte;
    const size_t at = m_errRead.find("listening on 127.0.0.1:");
    if (at != std::string::npos) m_port = std::stoi(m_errRead.substr(at + 23));
  }
#endif
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string m_out, m_err;
  int m_errPipe = -1;
  std::string m_errRead;  // what was read of an unread stderr
#if defined(_WIN32)
  std::unique_ptr<vxtest::N27Process> m_process;
#else
  pid_t m_pid = -1;
#endif
  int m_port = 0;
};

// Every transaction key of a ticket in its JSON form: its own, its lines' and payments'.
void AddKeys(const nlohmann::json& ticket, std::multiset<std::string>* keys) {
  if (ticket.contains("FlowNo")) keys->insert(ticket["FlowNo"].get<std::string>());
  for (const char* list : {"Registration", "Payment"})
    if (ticket.contains(list))
      for (const nlohmann::json& entry : ticket[list]) keys->insert(entry["FlowNo"].get<std::string>());
}

// The keys the plug-in gives the packets, for a scale the service takes in by default.
std::multiset<std::string> ExpectedKeys(const std::vector<std::vector<uint8_t>>& packets, const std::string& edition) {
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost host(plugin, edition);
  CVXObjectScale scale;
  std::multiset<std::string> keys;
  for (const std::vector<uint8_t>& packet : packets) {
    n27::RealTimeHost::Exchange exchange = host.Feed(packet, scale, "127.0.0.1:1");
    AddKeys(vxjson::ToJson(*exchange.ticket), &keys);
  }
  return keys;
}

std::multiset<std::string> StoredKeys(const std::string& db) {
  const vxtest::N27Result run = RunN27({"tickets", "--db", db});
  EXPECT_EQ(0, run.status) << run.err;
  std::multiset<std::string> keys;
  for (const nlohmann::json& ticket : run.Lines()) AddKeys(ticket, &keys);
  return keys;
}

struct Session {
  const char* file;
  const char* edition;
};
constexpr Session kSessions[] = {{"new_protocol.hex", ""}, {"old_protocol.hex", ""}, {"norvale_session.hex", "Norvale"}};

std::vector<std::string> EditionOption(const Session& session) {
  if (*session.edition == 0) return {};
  return {"--edition", session.edition};
}

TEST(Listen, DroppedAcknowledgementsAreResentAndStoredOnce) {
  for (const Session& session : kSessions) {
    Folder folder;
    const std::string db = folder.File("tickets.db");
    Listener listener(db, EditionOption(session));
    ASSERT_NE(0, listener.Port()) << listener.Err();
    const std::vector<std::vector<uint8_t>> packets = SalesOf(session.file);
    n27::PushSettings push = listener.Push(*session.edition != 0);
    push.dropAcksPercent = 30;
    const n27::PushCounts pushed = n27::PushSales(packets, push, 12);
    EXPECT_EQ(packets.size(), pushed.acknowledged) << session.file;
    EXPECT_GT(pushed.resent, 0u) << session.file;

    EXPECT_EQ(0, listener.Stop(SIGTERM)) << listener.Err();
    const nlohmann::json counts = listener.Counts();
    EXPECT_EQ(packets.size(), counts["stored"]) << session.file;
    // Every copy taken in is stored or recognised as a resend. Resends of the last packet
    // that the scale sent just before its reply came may still be on their way at the stop.
    const uint64_t resentTakenIn = counts["resent"].get<uint64_t>();
    EXPECT_EQ(packets.size() + resentTakenIn, counts["datagrams"]) << session.file;
    EXPECT_LE(resentTakenIn, pushed.resent) << session.file;
    EXPECT_EQ(ExpectedKeys(packets, session.edition), StoredKeys(db)) << session.file;
  }
}

// The kill falls while the scale pushes its second ticket: after the first is acknowledged
// in full, once a packet of the second is. Whatever was acknowledged by then is in the store
// the killed service left; the packet in hand (committed or not, answered or not) is resent
// to the service started again, which stores what is missing once and nothing twice. No step
// waits on a fixed time: the scale is patient enough for any restart.
TEST(Listen, KilledMidSessionAndRestartedLosesAndDoublesNothing) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  const std::vector<std::vector<uint8_t>> first = SalesOf("new_protocol.hex");
  const std::vector<std::vector<uint8_t>> second = SalesOf("old_protocol.hex");
  auto listener = std::make_unique<Listener>(db);
  const int port = listener->Port();
  ASSERT_NE(0, port) << listener->Err();
  const n27::PushSettings push = listener->PushThroughARestart();
  ASSERT_EQ(first.size(), n27::PushSales(first, push, 12).acknowledged);

  std::atomic<uint64_t> acknowledged{0};
  n27::PushCounts pushed;
  std::thread scale([&] { pushed = n27::PushSales(second, push, 12, &acknowledged); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (acknowledged == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(-SIGKILL, listener->Stop(SIGKILL));
  const uint64_t acknowledgedBeforeTheKill = acknowledged;
  ASSERT_GT(acknowledgedBeforeTheKill, 0u) << "the service acknowledged nothing of the second ticket: " << listener->Err();

  std::vector<std::vector<uint8_t>> answered = first;
  answered.insert(answered.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(acknowledgedBeforeTheKill));
  const std::multiset<std::string> beforeRestart = StoredKeys(db);
  for (const std::string& key : ExpectedKeys(answered, "")) EXPECT_EQ(1u, beforeRestart.count(key)) << key << " was acknowledged, not stored";

  listener = std::make_unique<Listener>(db, std::vector<std::string>{}, port);
  ASSERT_NE(0, listener->Port()) << listener->Err();
  scale.join();
  EXPECT_EQ(second.size(), pushed.acknowledged);
  EXPECT_EQ(0u, pushed.givenUp);
  EXPECT_EQ(0, listener->Stop(SIGINT)) << listener->Err();

  std::vector<std::vector<uint8_t>> all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(ExpectedKeys(all, ""), StoredKeys(db));
}

// Scales pushing side by side, so that commits hold several tickets, and the service killed
// again and again wherever it stands: in either sync mode, after each kill every ticket
// acknowledged is in the store, once, and the store reads as whole; once all is pushed, every
// ticket is in it once.
TEST(Listen, KilledAgainAndAgainWhileScalesPushLosesAndDoublesNothing) {
  constexpr int kScales = 4;
  constexpr int kKills = 4;
  std::vector<std::vector<std::vector<uint8_t>>> sales(kScales);
  for (int k = 0; k < kScales; ++k)
    for (const char* file : {"new_protocol.hex", "old_protocol.hex"})
      for (const std::vector<uint8_t>& packet : SalesOf(file)) sales[k].push_back(n27::WithScaleWord(packet, static_cast<uint16_t>(30 + k), false));
  const uint64_t packets = kScales * sales.front().size();
  for (const char* sync : {"full", "normal"}) {
    Folder folder;
    const std::string db = folder.File("tickets.db");
    const std::vector<std::string> options = {"--sync", sync};
    auto listener = std::make_unique<Listener>(db, options);
    const int port = listener->Port();
    ASSERT_NE(0, port) << listener->Err();
    const n27::PushSettings push = listener->PushThroughARestart();
    std::vector<std::atomic<uint64_t>> acknowledged(kScales);
    std::vector<n27::PushCounts> pushed(kScales);
    std::vector<std::thread> scales;
    for (int k = 0; k < kScales; ++k) scales.emplace_back([&, k] { pushed[k] = n27::PushSales(sales[k], push, 30 + k, &acknowledged[k]); });
    const auto total = [&] {
      uint64_t sum = 0;
      for (const std::atomic<uint64_t>& count : acknowledged) sum += count;
      return sum;
    };
    for (int kill = 0; kill < kKills; ++kill) {
      const uint64_t before = total();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (total() < std::min(before + 5, packets) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      EXPECT_EQ(-SIGKILL, listener->Stop(SIGKILL)) << sync;
      std::vector<std::vector<uint8_t>> answered;
      for (int k = 0; k < kScales; ++k) answered.insert(answered.end(), sales[k].begin(), sales[k].begin() + static_cast<std::ptrdiff_t>(acknowledged[k].load()));
      const std::multiset<std::string> stored = StoredKeys(db);
      for (const std::string& key : ExpectedKeys(answered, "")) EXPECT_EQ(1u, stored.count(key)) << sync << ": " << key << " was acknowledged, not stored once";
      sqlite3* check = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &check, SQLITE_OPEN_READONLY, nullptr));
      sqlite3_stmt* integrity = nullptr;
      ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(check, "PRAGMA integrity_check", -1, &integrity, nullptr));
      ASSERT_EQ(SQLITE_ROW, sqlite3_step(integrity));
      EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(integrity, 0))) << sync;
      sqlite3_finalize(integrity);
      sqlite3_close(check);
      listener = std::make_unique<Listener>(db, options, port);
      ASSERT_NE(0, listener->Port()) << listener->Err();
    }
    for (std::thread& scale : scales) scale.join();
    EXPECT_EQ(0, listener->Stop(SIGINT)) << listener->Err();
    std::vector<std::vector<uint8_t>> all;
    for (int k = 0; k < kScales; ++k) {
      EXPECT_EQ(sales[k].size(), pushed[k].acknowledged) << sync;
      all.insert(all.end(), sales[k].begin(), sales[k].end());
    }
    EXPECT_EQ(ExpectedKeys(all, ""), StoredKeys(db)) << sync;
  }
}

TEST(Listen, SkippedTicketNumbersAndRestartsAreGaps) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db, {"--sync", "normal"});
  const std::vector<uint8_t> line = SalesOf("new_protocol.hex").front();
  std::vector<std::vector<uint8_t>> packets;
  for (uint16_t number : {45, 46, 46, 49, 50, 2}) packets.push_back(WithTicketNumber(line, number));
  packets[2] = SalesOf("new_protocol.hex")[1];  // a second line of ticket 46
  packets[2] = WithTicketNumber(packets[2], 46);
  EXPECT_EQ(packets.size(), n27::PushSales(packets, listener.Push(), 12).acknowledged);
  EXPECT_EQ(0, listener.Stop(SIGTERM)) << listener.Err();

  const vxtest::N27Result gaps = RunN27({"tickets", "gaps", "--db", db});
  ASSERT_EQ(0, gaps.status) << gaps.err;
  const std::vector<nlohmann::json> events = gaps.Lines();
  ASSERT_EQ(2u, events.size()) << gaps.out;
  EXPECT_EQ((std::vector<std::string>{"skipped", "restarted"}), (std::vector<std::string>{events[0]["kind"], events[1]["kind"]}));
  EXPECT_EQ(46, events[0]["previous"]);
  EXPECT_EQ(49, events[0]["next"]);
  EXPECT_EQ(50, events[1]["previous"]);
  EXPECT_EQ(2, events[1]["next"]);
  EXPECT_EQ(12, events[0]["scale"]);
  // The service printed them as it found them, before its counts.
  EXPECT_EQ(2, listener.Counts()["gaps"]);
  EXPECT_NE(std::string::npos, listener.Out().find(R"("previous":46,"next":49,"kind":"skipped")")) << listener.Out();
}

TEST(Listen, SendersOffTheAllowListAndUnknownScalesGetNoAnswer) {
  Folder folder;
  const std::vector<std::vector<uint8_t>> packets = {SalesOf("new_protocol.hex").front()};
  std::ofstream(folder.File("scales.json")) << R"({"99": {"DeviceID": "N27-0099", "CWANID": "WAN-7"}})";
  const struct {
    std::vector<std::string> options;
    const char* counted;
  } cases[] = {
      {{"--allow", "10.0.0.0/8", "--allow", "fd00::/8"}, "dropped"},
      {{"--scales", folder.File("scales.json")}, "refused"},
  };
  for (const auto& c : cases) {
    const std::string db = folder.File(c.counted);
    Listener listener(db, c.options);
    n27::PushSettings push = listener.Push();
    push.tries = 2;
    const n27::PushCounts pushed = n27::PushSales(packets, push, 12);
    EXPECT_EQ(0u, pushed.acknowledged) << c.counted;
    EXPECT_EQ(0u, pushed.strayReplies) << c.counted;
    EXPECT_EQ(1, listener.Stop(SIGTERM)) << listener.Err();
    EXPECT_EQ(2, listener.Counts()[c.counted]) << listener.Out();
    EXPECT_EQ(0, listener.Counts()["stored"]);
    EXPECT_TRUE(StoredKeys(db).empty());
  }
}

// Garbage of every size: unclaimed datagrams get no answer, a claimed one the plug-in
// refuses gets the executor's reply, nothing refused is stored, and the service goes on.
TEST(Listen, BadDatagramsAreRefusedAndTheServiceGoesOn) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db);
  std::string error;
  std::unique_ptr<COsUdpSocket> scale = COsUdpSocket::Bind("127.0.0.1", 0, &error);
  ASSERT_TRUE(scale) << error;
  const COsUdpPeer target = listener.Push().target;

  std::mt19937 random(7);
  std::vector<uint8_t> noise(300);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  noise[0] = 0x55;
  std::vector<uint8_t> claimedButShort = SalesOf("new_protocol.hex").front();
  claimedButShort.resize(101);  // header and 84 record bytes: below the protocol's 110
  vxframe::SealCrc(claimedButShort);
  const std::vector<std::vector<uint8_t>> unclaimed = {{}, {0x02}, std::vector<uint8_t>(COsUdpSocket::kMaxDatagram, 0x02), noise};
  std::vector<uint8_t> reply;
  COsUdpPeer from;
  for (const std::vector<uint8_t>& datagram : unclaimed) {
    ASSERT_TRUE(scale->Send(datagram.data(), datagram.size(), target, &error)) << error;
    EXPECT_FALSE(scale->Receive(&reply, &from, 300)) << datagram.size() << " bytes answered";
  }
  ASSERT_TRUE(scale->Send(claimedButShort.data(), claimedButShort.size(), target, &error)) << error;
  ASSERT_TRUE(scale->Receive(&reply, &from, 2000));
  n27::Plugin plugin(VX_PLUGIN_PATH);
  n27::RealTimeHost fresh(plugin, "");
  CVXObjectScale object;
  EXPECT_EQ(n27::ToHex(fresh.Feed(claimedButShort, object, "127.0.0.1:1").reply), n27::ToHex(reply));

  const std::vector<std::vector<uint8_t>> good = {SalesOf("new_protocol.hex").front()};
  const n27::PushCounts pushed = n27::PushSales(good, listener.Push(), 12);
  EXPECT_EQ(1u, pushed.acknowledged);
  EXPECT_EQ(1, listener.Stop(SIGTERM));
  const nlohmann::json counts = listener.Counts();
  // Every datagram is counted once: the five refused and each copy of the good packet taken
  // in, stored or recognised as a resend. A resend the scale sent just before its reply came
  // may still have been on its way when the service stopped.
  EXPECT_EQ(5, counts["refused"]);
  EXPECT_EQ(1, counts["stored"]);
  EXPECT_EQ(5 + 1 + counts["resent"].get<uint64_t>(), counts["datagrams"]);
  EXPECT_LE(counts["resent"].get<uint64_t>(), pushed.resent);
  EXPECT_EQ(ExpectedKeys(good, ""), StoredKeys(db));
  const std::string sender = "from 127.0.0.1:" + std::to_string(scale->Port());
  EXPECT_NE(std::string::npos, listener.Err().find("refused a datagram of 0 bytes " + sender)) << listener.Err();
  EXPECT_NE(std::string::npos, listener.Err().find("refused a datagram of 101 bytes " + sender + ": the plug-in refused")) << listener.Err();
}

// The plug-in does not read a packet's trailer; the service does, before the plug-in sees the
// packet. A trailer that is not the scale's CRC (kind 1, over the bytes from the second on,
// high byte first) is refused unanswered, so that the scale sends the packet again; taken
// in, a damaged packet would be acknowledged and the right one never sent. Scales that seal
// no CRC are taken in with --no-trailer-check.
TEST(Listen, APacketWhoseTrailerDoesNotHoldIsNeitherAnsweredNorStored) {
  const std::vector<uint8_t> packet = SalesOf("new_protocol.hex").front();
  std::vector<std::vector<uint8_t>> damaged;
  damaged.push_back(packet);
  damaged.back().back() ^= 0x01;  // a wrong CRC
  damaged.push_back(packet);
  damaged.back()[n27::PacketHeaderLength(packet, false) + 20] ^= 0x10;  // the body changed under the old CRC
  const uint16_t fromLead = CVXCRC::CalcCRC16(packet.data(), 1, static_cast<uint32_t>(packet.size() - 2));
  damaged.push_back(packet);
  damaged.back()[packet.size() - 2] = static_cast<uint8_t>(fromLead >> 8);  // a CRC over the lead byte too
  damaged.back()[packet.size() - 1] = static_cast<uint8_t>(fromLead & 0xFF);
  damaged.push_back(packet);
  std::swap(damaged.back()[packet.size() - 2], damaged.back()[packet.size() - 1]);  // low byte first
  damaged.push_back(packet);
  damaged.back()[packet.size() - 2] = damaged.back()[packet.size() - 1] = 0;  // no CRC at all
  const std::vector<uint8_t> unsealed = damaged.back();

  Folder folder;
  const std::string db = folder.File("tickets.db");
  {
    Listener listener(db);
    std::string error;
    std::unique_ptr<COsUdpSocket> scale = COsUdpSocket::Bind("127.0.0.1", 0, &error);
    ASSERT_TRUE(scale) << error;
    for (const std::vector<uint8_t>& datagram : damaged) ASSERT_TRUE(scale->Send(datagram.data(), datagram.size(), listener.Push().target, &error)) << error;
    std::vector<uint8_t> reply;
    COsUdpPeer from;
    EXPECT_FALSE(scale->Receive(&reply, &from, 500)) << "a damaged packet was answered";
    EXPECT_EQ(1u, n27::PushSales({packet}, listener.Push(), 12).acknowledged);
    EXPECT_EQ(1, listener.Stop(SIGTERM)) << listener.Err();
    EXPECT_EQ(static_cast<int>(damaged.size()), listener.Counts()["badTrailer"]) << listener.Out();
    EXPECT_EQ(0, listener.Counts()["refused"]);
    EXPECT_EQ(1, listener.Counts()["stored"]);
    EXPECT_NE(std::string::npos, listener.Err().find("its last two bytes are not the CRC")) << listener.Err();
    EXPECT_EQ(ExpectedKeys({packet}, ""), StoredKeys(db));
  }
  Listener unchecked(folder.File("unchecked.db"), {"--no-trailer-check"});
  EXPECT_EQ(1u, n27::PushSales({unsealed}, unchecked.Push(), 12).acknowledged);
  EXPECT_EQ(0, unchecked.Stop(SIGTERM)) << unchecked.Err();
  EXPECT_EQ(ExpectedKeys({unsealed}, ""), StoredKeys(folder.File("unchecked.db")));
}

#if !defined(_WIN32)
fs::perms PermissionsOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }
#endif

// The store holds card numbers: it and its log files are its owner's alone from the start,
// and the numbers in it are masked unless the service is asked to store them in full.
// `tickets` shows them masked either way, and as they are stored with --show-secrets.
TEST(Listen, CardNumbersAreStoredMaskedUnlessAskedInAStoreForItsOwnerAlone) {
  constexpr const char* kFull = "4000123412341234";
  constexpr const char* kMasked = "400012******1234";
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  const struct {
    std::vector<std::string> options;
    const char* stored;
  } cases[] = {{{}, kMasked}, {{"--store-full-card-numbers"}, kFull}};
  for (const auto& c : cases) {
    Folder folder;
    const std::string db = folder.File("tickets.db");
    Listener listener(db, c.options);
    ASSERT_EQ(session.size(), n27::PushSales(session, listener.Push(), 12).acknowledged);
#if !defined(_WIN32)  // Windows keeps a file as private as its folder, and shows no owner's bits
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, PermissionsOf(db + suffix)) << db << suffix;
#endif
    EXPECT_EQ(0, listener.Stop(SIGTERM)) << listener.Err();

    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* objects = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw, "SELECT group_concat(object) FROM tickets", -1, &objects, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(objects));
    const std::string atRest = reinterpret_cast<const char*>(sqlite3_column_text(objects, 0));
    sqlite3_finalize(objects);
    sqlite3_close(raw);
    EXPECT_NE(std::string::npos, atRest.find(std::string("\"CardNo\":\"") + c.stored + "\"")) << atRest;

    const vxtest::N27Result shown = RunN27({"tickets", "--db", db});
    EXPECT_NE(std::string::npos, shown.out.find(std::string("\"CardNo\":\"") + kMasked + "\"")) << shown.out;
    EXPECT_EQ(std::string::npos, shown.out.find(kFull)) << shown.out;
    const vxtest::N27Result secrets = RunN27({"tickets", "--db", db, "--show-secrets"});
    EXPECT_NE(std::string::npos, secrets.out.find(std::string("\"CardNo\":\"") + c.stored + "\"")) << secrets.out;
  }
}

// The tests from here to the next #endif give the service a pipe of one page for its stderr,
// or a file size limit, or another user: POSIX's.
#if !defined(_WIN32)
// Senders flooding the service with datagrams it refuses, its stderr a pipe nobody reads: the
// lines about them are few (one per sender and reason an interval, saying how many were
// refused) and never hold intake up, so a scale pushing meanwhile is answered throughout.
TEST(Listen, AFloodOfRefusedDatagramsWithStderrUnreadHoldsNoScaleUp) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db, {}, 0, 0, true);
  ASSERT_NE(0, listener.Port());
  constexpr int kFlooders = 64;
  std::vector<std::unique_ptr<COsUdpSocket>> flooders;
  std::string error;
  for (int k = 0; k < kFlooders; ++k) {
    flooders.push_back(COsUdpSocket::Bind("127.0.0.1", 0, &error));
    ASSERT_TRUE(flooders.back()) << error;
  }
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  std::vector<uint8_t> badTrailer = session.front();
  badTrailer.back() ^= 0xFF;
  const std::vector<uint8_t> unclaimed(40, 0x55);
  std::atomic<bool> pushed{false};
  uint64_t sent = 0;
  std::thread flood([&] {
    const COsUdpPeer target = listener.Push().target;
    std::string failed;
    while (!pushed || sent < 100u * kFlooders) {
      for (const std::unique_ptr<COsUdpSocket>& flooder : flooders) {
        const std::vector<uint8_t>& datagram = sent % 2 == 0 ? badTrailer : unclaimed;
        if (flooder->Send(datagram.data(), datagram.size(), target, &failed)) ++sent;
      }
      // Thousands a second, fewer than the service takes in, so that the scale's packets find
      // room in its socket's queue: what is tried here is the log, not the queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const n27::PushCounts scale = n27::PushSales(session, listener.Push(), 12);
  pushed = true;
  flood.join();
  EXPECT_EQ(session.size(), scale.acknowledged);
  EXPECT_EQ(1, listener.Stop(SIGTERM));
  const nlohmann::json counts = listener.Counts();
  EXPECT_EQ(session.size(), counts["stored"]) << listener.Out();
  const uint64_t refused = counts["refused"].get<uint64_t>() + counts["badTrailer"].get<uint64_t>();
  EXPECT_GT(refused, 20u * kFlooders) << listener.Out();  // loopback may drop some of a flood
  EXPECT_LE(refused, sent);

  // A line when a sender is first refused for a reason, and one with the rest when the service
  // stops (or its interval has passed): a few lines a sender and reason, however many datagrams.
  const std::string err = listener.Err();
  const size_t lines = static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
  EXPECT_LT(lines, 2u * 2 * kFlooders * 3 + 10) << err.substr(0, 2000);
  EXPECT_NE(std::string::npos, err.find(" datagrams from 127.0.0.1:" + std::to_string(flooders.front()->Port()) + " since the last line about them"))
      << err.substr(0, 2000);
}

#endif  // !_WIN32

// The service's resident memory in kB: from /proc, or its working set on Windows; 0 where
// the system does not tell.
uint64_t ResidentKb(pid_t pid) {
#if defined(_WIN32)
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  const bool told = ::K32GetProcessMemoryInfo(process, &counters, sizeof counters) != 0;
  ::CloseHandle(process);
  return told ? counters.WorkingSetSize / 1024 : 0;
#else
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
#endif
}

// Hostile senders while two scales push their sessions: random bytes, packets cut short,
// padded, with a bad trailer, and replays of the scales' packets, from several ports at once.
// Nothing is stored that a scale did not send, every sale once; nothing is answered but a
// replay of a stored sale (with that sale's acknowledgement); the scales are answered
// throughout; the service's memory stays bounded.
TEST(Listen, HostileDatagramsStoreNothingUnsentAndHoldNoScaleUp) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db);
  ASSERT_NE(0, listener.Port()) << listener.Err();
  std::vector<std::vector<std::vector<uint8_t>>> sessions(2);
  std::vector<std::vector<uint8_t>> all;
  for (int k = 0; k < 2; ++k)
    for (const char* file : {"new_protocol.hex", "old_protocol.hex"})
      for (const std::vector<uint8_t>& packet : SalesOf(file)) {
        sessions[k].push_back(n27::WithScaleWord(packet, static_cast<uint16_t>(40 + k), false));
        all.push_back(sessions[k].back());
      }

  enum Kind { Random, Truncated, Padded, BadTrailer, Replayed, kKinds };
  std::vector<std::unique_ptr<COsUdpSocket>> senders;
  std::string error;
  for (int k = 0; k < 2 * kKinds; ++k) {
    senders.push_back(COsUdpSocket::Bind("127.0.0.1", 0, &error));
    ASSERT_TRUE(senders.back()) << error;
  }
  std::atomic<bool> pushed{false};
  std::vector<uint64_t> sent(senders.size()), answered(senders.size()), wronglyAnswered(senders.size());
  std::vector<std::thread> hostile;
  for (size_t k = 0; k < senders.size(); ++k)
    hostile.emplace_back([&, k] {
      const Kind kind = static_cast<Kind>(k % kKinds);
      std::mt19937 random(static_cast<uint32_t>(k));
      const COsUdpPeer target = listener.Push().target;
      std::vector<uint8_t> reply;
      COsUdpPeer from;
      std::string failed;
      while (!pushed || sent[k] < 200) {
        std::vector<uint8_t> datagram = all[random() % all.size()];
        if (kind == Random) {
          datagram.resize(random() % 600);
          for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(random());
          if (!datagram.empty() && random() % 2 == 0) datagram[0] = 0x02;
        } else if (kind == Truncated) {
          datagram.resize(random() % (datagram.size() - 1));
        } else if (kind == Padded) {
          for (uint32_t extra = 1 + random() % 64; extra > 0; --extra) datagram.push_back(static_cast<uint8_t>(random()));
        } else if (kind == BadTrailer) {
          datagram[datagram.size() - 1 - random() % 2] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        // One in 65,536 of the random, cut and padded ones ends in its own CRC: to the service
        // that is a packet like any other (its length is not in it), so it is kept out of
        // them. The longer the scales take, the more are sent, and one of those would come.
        if (kind != Replayed && vxframe::CrcHolds(datagram)) datagram.back() ^= 1;
        if (senders[k]->Send(datagram.data(), datagram.size(), target, &failed)) ++sent[k];
        while (senders[k]->Receive(&reply, &from, 0)) {
          ++answered[k];
          const bool acknowledgesASale =
              std::any_of(all.begin(), all.end(), [&](const std::vector<uint8_t>& packet) { return n27::Acknowledges(packet, reply, false); });
          if (kind != Replayed || !acknowledgesASale) ++wronglyAnswered[k];
        }
        // A thousand a second each: a flood the service takes in, leaving the scales room in
        // its socket's queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t residentBefore = ResidentKb(listener.Pid());
  std::vector<n27::PushCounts> scales(2);
  std::vector<std::thread> pushing;
  for (int k = 0; k < 2; ++k) pushing.emplace_back([&, k] { scales[k] = n27::PushSales(sessions[k], listener.Push(), 40 + k); });
  for (std::thread& scale : pushing) scale.join();
  pushed = true;
  for (std::thread& sender : hostile) sender.join();
  const uint64_t residentAfter = ResidentKb(listener.Pid());
  listener.Stop(SIGTERM);

  for (int k = 0; k < 2; ++k) EXPECT_EQ(sessions[k].size(), scales[k].acknowledged) << "scale " << 40 + k;
  EXPECT_EQ(ExpectedKeys(all, ""), StoredKeys(db));
  for (size_t k = 0; k < senders.size(); ++k) {
    EXPECT_GE(sent[k], 200u);
    EXPECT_EQ(0u, wronglyAnswered[k]) << "sender " << k << " of kind " << k % kKinds;
    if (k % kKinds == Replayed) {
      EXPECT_GT(answered[k], 0u);
    }
  }
  const nlohmann::json counts = listener.Counts();
  EXPECT_GT(counts["badTrailer"].get<uint64_t>(), 0u) << listener.Out();
  EXPECT_EQ(all.size(), counts["stored"].get<uint64_t>()) << listener.Out();
  // Nothing kept per datagram: the flood of thousands leaves the service's memory where it was,
  // give or take what the allocator holds on to.
  if (residentBefore > 0) {
    EXPECT_LT(residentAfter, residentBefore + 64 * 1024) << residentBefore << " kB before";
  }
}

// While another connection holds the write lock nothing can be stored, so nothing is
// acknowledged; the resend after the lock is gone is.
TEST(Listen, ALockedStoreAcknowledgesNothingUntilItIsFree) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db);
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &other));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
  const std::vector<std::vector<uint8_t>> packets = {SalesOf("new_protocol.hex").front()};
  n27::PushSettings push = listener.Push();
  push.tries = 2;
  push.resendMs = 400;
  EXPECT_EQ(1u, n27::PushSales(packets, push, 12).givenUp);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(1u, n27::PushSales(packets, listener.Push(), 12).acknowledged);

  EXPECT_EQ(1, listener.Stop(SIGTERM));
  EXPECT_EQ(2, listener.Counts()["failed"]);
  EXPECT_EQ(1, listener.Counts()["stored"]);
  EXPECT_NE(std::string::npos, listener.Err().find("the ticket store failed, 1 ticket(s) not acknowledged: database is locked")) << listener.Err();
  EXPECT_EQ(ExpectedKeys(packets, ""), StoredKeys(db));
}

#if !defined(_WIN32)
// Scales push at once into a store whose files cannot grow past a few commits, as on a disk
// that fills: the batches that fail acknowledge none of their datagrams, the failure is
// reported, the service goes on, and every packet that was acknowledged is stored, once.
TEST(Listen, AFullDiskAcknowledgesNothingThatWasNotStored) {
  Folder folder;
  const std::string db = folder.File("tickets.db");
  Listener listener(db, {}, 0, 64 * 1024);
  ASSERT_NE(0, listener.Port()) << listener.Err();
  constexpr int kScales = 3;
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  std::vector<std::vector<std::vector<uint8_t>>> acknowledged(kScales);
  std::vector<std::thread> scales;
  for (int k = 0; k < kScales; ++k)
    scales.emplace_back([&, k] {
      n27::PushSettings push = listener.Push();
      push.tries = 2;
      push.resendMs = 200;
      // One packet at a time, so that it is known which were acknowledged.
      for (const std::vector<uint8_t>& packet : session) {
        const std::vector<uint8_t> own = n27::WithScaleWord(packet, static_cast<uint16_t>(20 + k), false);
        if (n27::PushSales({own}, push, 20 + k).acknowledged == 1) acknowledged[k].push_back(own);
      }
    });
  for (std::thread& scale : scales) scale.join();
  EXPECT_EQ(1, listener.Stop(SIGTERM)) << listener.Err();

  const nlohmann::json counts = listener.Counts();
  EXPECT_GT(counts["failed"], 0) << listener.Out();
  EXPECT_NE(std::string::npos, listener.Err().find("the ticket store failed")) << listener.Err();
  const std::multiset<std::string> stored = StoredKeys(db);
  std::multiset<std::string> pushed;
  for (int k = 0; k < kScales; ++k) {
    for (const std::string& key : ExpectedKeys(acknowledged[k], "")) EXPECT_EQ(1u, stored.count(key)) << key << " was acknowledged, not stored";
    std::vector<std::vector<uint8_t>> own;
    for (const std::vector<uint8_t>& packet : session) own.push_back(n27::WithScaleWord(packet, static_cast<uint16_t>(20 + k), false));
    pushed.merge(ExpectedKeys(own, ""));
  }
  for (const std::string& key : stored) EXPECT_EQ(1u, pushed.count(key)) << key << " stored, but not pushed once";
}

// n27 as a user that cannot write what the test made read-only. Root writes any file
// whatever its mode, so when the tests run as root the child drops to the unprivileged uid
// and gid 65534 before it starts n27.
vxtest::N27Result RunN27Unprivileged(const std::vector<std::string>& args, const Folder& folder) {
  const std::string out = folder.File("unprivileged.out"), err = folder.File("unprivileged.err");
  std::vector<std::string> line = {VX_N27_PATH, "--plugin", VX_PLUGIN_PATH};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  vxtest::N27Result result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outFile, STDOUT_FILENO);
    ::dup2(errFile, STDERR_FILENO);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outFile);
  ::close(errFile);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = vxtest::Slurp(out);
  result.err = vxtest::Slurp(err);
  return result;
}

// A folder, and the store in it, that the unprivileged user may read and not write, as on
// read-only media; writable again when the test ends, so that it can be removed.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder(const std::string& folder, const std::string& db) : m_folder(folder) {
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  ~ReadOnlyFolder() { fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add); }

 private:
  std::string m_folder;
};

// A store the service may not write could take in no sale: it is refused before anything is
// listened to, not served while every packet fails.
TEST(Listen, AStoreThatCannotBeWrittenIsRefusedBeforeAnythingIsListenedTo) {
  Folder folder;
  const std::string db = folder.File("store/tickets.db");
  fs::create_directories(fs::path(db).parent_path());
  { n27::TicketStore made(db, n27::TicketStore::Access::Write); }
  const ReadOnlyFolder readOnly(fs::path(db).parent_path().string(), db);
  const vxtest::N27Result run = RunN27Unprivileged({"listen", "--udp", "127.0.0.1:0", "--db", db}, folder);
  EXPECT_EQ(2, run.status) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0u, run.err.find("n27: --db " + db + ": cannot be written (read-only), so no sale could be stored")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("listening on")) << run.err;
}

// A cleanly closed store on media that cannot be written (a folder its reader cannot write,
// so no shared-memory file can be made beside it) is read all the same: as the service left
// it, and as a reader that could write there left it (an empty log and its shared memory).
TEST(Tickets, AStoreOnReadOnlyMediaIsRead) {
  Folder folder;
  const std::string db = folder.File("store/tickets.db");
  fs::create_directories(fs::path(db).parent_path());
  const std::vector<std::vector<uint8_t>> session = SalesOf("new_protocol.hex");
  {
    Listener listener(db);
    ASSERT_EQ(session.size(), n27::PushSales(session, listener.Push(), 12).acknowledged);
    EXPECT_EQ(0, listener.Stop(SIGTERM)) << listener.Err();
  }
  ASSERT_FALSE(fs::exists(db + "-wal"));
  const ReadOnlyFolder readOnly(fs::path(db).parent_path().string(), db);
  for (const char* left : {"by the service", "by a reader"}) {
    const vxtest::N27Result run = RunN27Unprivileged({"tickets", "--db", db}, folder);
    EXPECT_EQ(0, run.status) << left << ": " << run.err;
    std::multiset<std::string> keys;
    for (const nlohmann::json& ticket : run.Lines()) AddKeys(ticket, &keys);
    EXPECT_EQ(ExpectedKeys(session, ""), keys) << left;
    const vxtest::N27Result gaps = RunN27Unprivileged({"tickets", "gaps", "--db", db}, folder);
    EXPECT_EQ(0, gaps.status) << left << ": " << gaps.err;
    RunN27({"tickets", "--db", db});
  }
}

#endif  // !_WIN32

TEST(Listen, ABadScalesFileIsOneLineAndNothingIsListenedTo) {
  Folder folder;
  const struct {
    const char* contents;
    const char* message;
  } cases[] = {
      {"{\"12\": {\"DeviceID\": \"A\",}}", "not JSON, parse error at line 1, column 25"},
      {"[]", "expected an object of scale objects"},
      {R"({"twelve": {}})", "key \"twelve\": expected SCALE or SCALE@STORE"},
      {R"({"70000": {}})", "key \"70000\": expected SCALE or SCALE@STORE"},
      {R"({"12@S1": {"DecimalDigits": "two"}})", "key \"12@S1\": DecimalDigits"},
      {R"({"12": {"Colour": 1}})", "key \"12\": Colour"},
  };
  for (const auto& c : cases) {
    const std::string scales = folder.File("scales.json");
    std::ofstream(scales) << c.contents;
    const std::string db = folder.File("tickets.db");
    const vxtest::N27Result run = RunN27({"listen", "--udp", "127.0.0.1:0", "--db", db, "--scales", scales});
    EXPECT_EQ(2, run.status) << c.contents;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.find("n27: --scales " + scales + ": " + c.message)) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_FALSE(fs::exists(db)) << c.contents;
  }
}

TEST(Listen, AllowListEntriesAreChecked) {
  for (const char* entry : {"10.0.0.0/33", "::1/129", "10.0.0.0/x", "/8", "10.0.0.0/"}) {
    const vxtest::N27Result run = RunN27({"listen", "--udp", "127.0.0.1:0", "--allow", entry});
    EXPECT_EQ(2, run.status) << entry;
    EXPECT_EQ(0u, run.err.find(std::string("n27: --allow ") + entry + ": ")) << run.err;
  }
}

}  // namespace
