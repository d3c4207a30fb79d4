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
#include "intake/ticket_store.h"
#include "vxhost/object_json.h"

namespace n27 {
namespace {

struct TicketsOptions {
  std::string db = "tickets.db";
  std::optional<int32_t> scale;
  std::string since;
  std::string format = "json";
  bool showSecrets = false;
};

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

std::string CsvAmount(const nlohmann::json& object) {
  const auto amount = object.find("Amount");
  return amount != object.end() && amount->is_number() ? amount->dump() : "";
}

size_t CountOf(const nlohmann::json& object, const char* list) {
  const auto found = object.find(list);
  return found != object.end() ? found->size() : 0;
}

// Where a stored ticket's line needs changing: its payments' card numbers (the text between
// their quotes) and, for its suspect member, whether the object has members and whether all
// of them sort before "suspect". Found by walking the stored form's structure, texts skipped
// whole; nullopt where the walk finds what the compact form the store writes never holds.
struct LineEdits {
  std::vector<std::pair<size_t, size_t>> cardNumbers;  // offset and length of each
  bool hasMembers = false;
  bool membersBeforeSuspect = true;
};

std::optional<LineEdits> FindLineEdits(std::string_view object) {
  constexpr int kTicket = 1, kPaymentList = 2, kPayment = 3;  // depths
  LineEdits edits;
  int depth = 0;
  bool inPayments = false;   // within the ticket's "Payment" list
  bool paymentIsObject = false;
  std::string_view ticketKey, paymentKey;  // the last keys seen at those depths
  for (size_t i = 0; i < object.size(); ++i) {
    const char c = object[i];
    if (c == '"') {
      const size_t begin = i + 1;
      size_t end = begin;
      bool escaped = false;
      for (; end < object.size() && object[end] != '"'; ++end)
        if (object[end] == '\\') escaped = true, ++end;
      if (end >= object.size()) return std::nullopt;
      const std::string_view text = object.substr(begin, end - begin);
      i = end;
      const bool isKey = end + 1 < object.size() && object[end + 1] == ':';
      if (escaped && isKey) return std::nullopt;  // never a key of the host's objects
      if (depth == kTicket && isKey) {
        ticketKey = text;
        edits.hasMembers = true;
        if (text >= "suspect") edits.membersBeforeSuspect = false;
      } else if (depth == kPayment && inPayments && paymentIsObject) {
        if (isKey) {
          paymentKey = text;
        } else if (paymentKey == "CardNo" && object[begin - 2] == ':') {
          if (escaped) return std::nullopt;
          edits.cardNumbers.emplace_back(begin, text.size());
        }
      }
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == kPaymentList) inPayments = c == '[' && ticketKey == "Payment";
      if (depth == kPayment) paymentIsObject = c == '{', paymentKey = {};
    } else if (c == '}' || c == ']') {
      if (depth == kPaymentList) inPayments = false;
      if (--depth < 0) return std::nullopt;
    }
  }
  if (depth != 0 || object.empty() || object.front() != '{' || object.back() != '}') return std::nullopt;
  return edits;
}

// Whether the JSON form holds a card number's key with a text: looked for by its 'C', which
// the host's keys start with far more rarely than texts do with a quote.
bool HoldsCardNumber(std::string_view object) {
  constexpr std::string_view kKey = "\"CardNo\":\"";
  for (size_t at = object.find('C', 1); at != std::string_view::npos; at = object.find('C', at + 1))
    if (object.compare(at - 1, kKey.size(), kKey) == 0) return true;
  return false;
}

// Appends a stored ticket's line to out as showing it through its parsed form would: card numbers
// masked unless showSecrets (a store written with full numbers, or by an earlier version, may
// hold them), the suspect flag as its member "suspect". The stored form is the compact one
// vxjson::Dump writes, so the line is that text itself, edited where it must change; a form it
// cannot edit so goes through the parsed value.
void AppendShownTicket(const TicketStore::TicketRow& ticket, bool showSecrets, std::string& out) {
  const std::string_view object = ticket.object;
  const bool masking = !showSecrets && HoldsCardNumber(object);
  if (!masking && !ticket.suspect) return void(out += object);
  const std::optional<LineEdits> edits = FindLineEdits(object);
  if (!edits || (ticket.suspect && !edits->membersBeforeSuspect)) {
    nlohmann::json parsed = nlohmann::json::parse(object);
    if (!showSecrets) MaskCardNumbers(parsed);
    if (ticket.suspect) parsed["suspect"] = std::string(*ticket.suspect);
    return void(out += vxjson::Dump(parsed));
  }
  size_t copied = 0;
  if (masking)
    for (const auto& [at, length] : edits->cardNumbers) {
      out.append(object, copied, at - copied);
      out += MaskedCardNumber(object.substr(at, length));
      copied = at + length;
    }
  if (!ticket.suspect) return void(out.append(object, copied));
  out.append(object, copied, object.size() - 1 - copied);
  out += edits->hasMembers ? ",\"suspect\":" : "\"suspect\":";
  out += vxjson::Dump(std::string(*ticket.suspect));
  out += '}';
}

void PrintTickets(const TicketsOptions& options) {
  const TicketStore::Query query = MakeQuery(options);
  const TicketStore store(options.db, TicketStore::Access::Read);
  const bool csv = options.format == "csv";
  if (csv) std::printf("flow_no,scale,store,ticket_no,received,sender,lines,payments,amount,suspect\n");
  // The lines go out gathered into large writes; the buffer is kept from ticket to ticket.
  constexpr size_t kGathered = 64 * 1024;
  std::string lines;
  store.VisitTickets(query, [&](const TicketStore::TicketRow& ticket) {
    if (!csv) {
      AppendShownTicket(ticket, options.showSecrets, lines);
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

void PrintGaps(const TicketsOptions& options) {
  const TicketStore::Query query = MakeQuery(options);
  const TicketStore store(options.db, TicketStore::Access::Read);
  for (const GapEvent& gap : store.Gaps(query)) std::printf("%s\n", gap.Json().dump().c_str());
  std::fflush(stdout);
}

void AddQueryOptions(CLI::App& command, TicketsOptions& options) {
  command.add_option("--db", options.db, "the ticket store (default tickets.db)");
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
