// n27 tickets: what the intake service stored, one ticket object a line with its lines and
// payments (JSON) or one row a ticket (CSV); `n27 tickets gaps`: the gap events. Card
// numbers are shown masked unless --show-secrets asks for them as they are stored.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "intake/ticket_line.h"
#include "intake/ticket_store.h"
#include "service/store_config.h"
#include "n27/ticket_sources.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

struct TicketsOptions {
  std::string db = "tickets.db";
  std::optional<int32_t> scale;
  std::string since;
  std::string format = "json";
  bool showSecrets = false;
  std::optional<std::string> store;  // head office's tickets of this store only
};

// Called before the store is opened, so a malformed --since is reported without touching the
// database.
TicketStore::Query MakeQuery(const TicketsOptions& options) {
  TicketStore::Query query;
  query.scale = options.scale;
  if (!options.since.empty()) query.since = ParseSince(options.since);
  return query;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A missing or non-numeric amount leaves the field blank, which keeps it apart from a real 0.
std::string CsvAmount(const nlohmann::json& object) {
  const auto amount = object.find("Amount");
  return amount != object.end() && amount->is_number() ? amount->dump() : "";
}

// TicketStore::Tickets leaves empty lists out, so a missing name means 0 entries.
size_t CountOf(const nlohmann::json& object, const char* list) {
  const auto found = object.find(list);
  return found != object.end() ? found->size() : 0;
}

void PrintTickets(const TicketsOptions& options, const TicketSource& store) {
  const TicketStore::Query query = MakeQuery(options);
  const bool csv = options.format == "csv";
  if (csv) std::printf("flow_no,scale,store,ticket_no,received,sender,lines,payments,amount,suspect\n");
  // The lines go out gathered into large writes; the buffer is kept from ticket to ticket.
  constexpr size_t kGathered = 64 * 1024;
  std::string lines;
  store.VisitTickets(query, [&](const TicketStore::TicketRow& ticket) {
    if (!csv) {
      AppendTicketLine(ticket, options.showSecrets, lines);
      lines += '\n';
      if (lines.size() < kGathered) return;
      std::fwrite(lines.data(), 1, lines.size(), stdout);
      lines.clear();
      return;
    }
    const nlohmann::json object = nlohmann::json::parse(ticket.object);
    std::printf("%s,%d,%s,%s,%s,%s,%zu,%zu,%s,%s\n", CsvField(ticket.key).c_str(), ticket.scale, CsvField(ticket.store).c_str(),
                ticket.ticketNo ? std::to_string(*ticket.ticketNo).c_str() : "", std::string(ticket.received).c_str(),
                CsvField(ticket.sender).c_str(), CountOf(object, "Registration"), CountOf(object, "Payment"), CsvAmount(object).c_str(),
                CsvField(ticket.suspect.value_or("")).c_str());
  });
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

// The tickets of a store's ticket store, or head office's of every store or one.
void PrintTickets(const TicketsOptions& options) {
  ReadTickets(options.db, options.store, [&](const TicketSource& tickets) { PrintTickets(options, tickets); });
}

void PrintGaps(const TicketsOptions& options) {
  if (IsHeadOffice(options.db)) throw InputError("n27 tickets gaps: the gap events are kept by each store; give a store's --db");
  const TicketStore::Query query = MakeQuery(options);
  const TicketStore store(options.db, TicketStore::Access::Read);
  for (const GapEvent& gap : store.Gaps(query)) std::printf("%s\n", gap.Json().dump().c_str());
  std::fflush(stdout);
}

void AddQueryOptions(CLI::App& command, TicketsOptions& options) {
  command.add_option("--db", options.db, "the ticket store (default tickets.db), or head office's URL postgresql://HOST/DATABASE");
  command.add_option("--scale", options.scale, "only this scale number")->check(CLI::Range(0, 0xFFFF));
  command.add_option("--since", options.since, "only what was stored from this UTC time on: YYYY-MM-DD[THH:MM[:SS]]");
}

}  // namespace

void AddTicketsSubcommand(CLI::App& app) {
  auto options = std::make_shared<TicketsOptions>();
  CLI::App* command = app.add_subcommand("tickets", "the tickets the intake service stored, with their lines and payments");
  AddQueryOptions(*command, *options);
  command->add_option("--format", options->format, "json (default): one ticket object a line; csv: one row a ticket")
      ->check(CLI::IsMember({"json", "csv"}));
  command->add_option("--store", options->store, "head office's tickets of this store only (its [store] id)");
  command->add_flag("--show-secrets", options->showSecrets,
                    "card numbers as they are stored (in full only where listen --store-full-card-numbers stored them)");
  CLI::App* gaps = command->add_subcommand("gaps", "the gap events: skipped ticket numbers and restarts of the numbering");
  AddQueryOptions(*gaps, *options);
  command->callback([options, gaps] {
    if (gaps->parsed()) PrintGaps(*options);
    else PrintTickets(*options);
  });
}

}  // namespace n27
