// Makes the ticket store bench/tickets.sh reads: COUNT tickets, the sales of the three sample
// sessions again and again, as the intake service stores them.
//   tickets-store DB COUNT
// The sample sales go through the plug-in and the store's own writer once (with full card
// numbers, so that every payment `n27 tickets` shows has a number to mask); their rows are
// then copied COUNT times with plain SQL, each copy under its own key, one second after the
// last from 2026-01-01T00:00:00Z on, spread over 8 scales, every 50th flagged suspect. Prints
// the --since time from which the last 2 % of the tickets were stored.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/plugin.h"
#include "driver/realtime_host.h"
#include "intake/ticket_store.h"
#include "vxhost/logger.h"

namespace {

constexpr int kScales = 8;
constexpr long kSuspectEvery = 50;

struct SampleRow {
  std::string key, sender, object;
  std::optional<int64_t> ticketNo;
};

void Check(sqlite3* db, int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
  std::fprintf(stderr, "tickets-store: %s\n", sqlite3_errmsg(db));
  std::exit(1);
}

void RemoveStore(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// The stored rows of the sample sessions, as the writer made them.
std::vector<SampleRow> SampleRows(const std::string& scratch) {
  RemoveStore(scratch);
  {
    n27::Plugin plugin(VX_PLUGIN_PATH);
    n27::TicketStore store(scratch, n27::TicketStore::Access::Write, n27::TicketStore::Sync::Normal, n27::TicketStore::CardNumbers::Full);
    for (const auto& [file, edition] : {std::pair{"new_protocol.hex", ""}, {"old_protocol.hex", ""}, {"norvale_session.hex", "Norvale"}}) {
      n27::RealTimeHost host(plugin, edition);
      CVXObjectScale scale;
      for (const n27::PacketLine& line : n27::ReadPackets(std::string(VX_SAMPLES_DIR) + "/rt/" + file)) {
        const std::unique_ptr<CVXObjectTicket> ticket = host.Feed(line.bytes, scale, "127.0.0.1:1").ticket;
        if (!ticket) continue;
        const n27::Sale sale{1, "", "127.0.0.1:1", ticket.get()};
        std::vector<n27::GapEvent> gaps;
        store.Store({&sale, 1}, &gaps);
      }
    }
  }
  sqlite3* db = nullptr;
  Check(db, sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* rows = nullptr;
  Check(db, sqlite3_prepare_v2(db, "SELECT flow_no, sender, object, ticket_no FROM tickets ORDER BY id", -1, &rows, nullptr));
  std::vector<SampleRow> samples;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    const auto text = [rows](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, column))); };
    samples.push_back({text(0), text(1), text(2), std::nullopt});
    if (sqlite3_column_type(rows, 3) != SQLITE_NULL) samples.back().ticketNo = sqlite3_column_int64(rows, 3);
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  RemoveStore(scratch);
  return samples;
}

std::string UtcText(std::chrono::sys_seconds time, const char* tail) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss<std::chrono::seconds> clock(time - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%s", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), tail);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atol(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: tickets-store DB COUNT\n");
    return 2;
  }
  CVXLogger::SetMaxLevel(0);
  const std::string path = argv[1];
  const long count = std::atol(argv[2]);
  const std::vector<SampleRow> samples = SampleRows(path + ".samples");
  RemoveStore(path);
  { n27::TicketStore made(path, n27::TicketStore::Access::Write); }  // the tables and indexes as the writer makes them

  sqlite3* db = nullptr;
  Check(db, sqlite3_open(path.c_str(), &db));
  Check(db, sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr));
  sqlite3_stmt* add = nullptr;
  Check(db, sqlite3_prepare_v2(db, "INSERT INTO tickets (flow_no, scale, store, ticket_no, received, sender, object, suspect) "
                                   "VALUES (?, ?, '', ?, ?, ?, ?, ?)", -1, &add, nullptr));
  const std::chrono::sys_seconds first = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1);
  for (long i = 0; i < count; ++i) {
    const SampleRow& sample = samples[static_cast<size_t>(i) % samples.size()];
    const std::string key = sample.key + "#" + std::to_string(i);
    const std::string received = UtcText(first + std::chrono::seconds(i), ".000Z");
    sqlite3_reset(add);
    sqlite3_bind_text(add, 1, key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(add, 2, 1 + i % kScales);
    if (sample.ticketNo) sqlite3_bind_int64(add, 3, *sample.ticketNo);
    else sqlite3_bind_null(add, 3);
    sqlite3_bind_text(add, 4, received.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(add, 5, sample.sender.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(add, 6, sample.object.c_str(), static_cast<int>(sample.object.size()), SQLITE_STATIC);
    if (i % kSuspectEvery == kSuspectEvery - 1) sqlite3_bind_text(add, 7, "month 13", -1, SQLITE_STATIC);
    else sqlite3_bind_null(add, 7);
    Check(db, sqlite3_step(add));
  }
  sqlite3_finalize(add);
  Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(db);
  std::printf("%s\n", UtcText(first + std::chrono::seconds(count - count / 50), "").c_str());
  return 0;
}
