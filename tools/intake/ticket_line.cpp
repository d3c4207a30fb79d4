#include "intake/ticket_line.h"

#include <optional>
#include <utility>
#include <vector>

#include "vxhost/object_json.h"

namespace n27 {
namespace {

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

}  // namespace

// The stored form is the compact one vxjson::Dump writes, so the line is that text itself,
// edited where it must change; a form it cannot edit so goes through the parsed value.
void AppendTicketLine(const TicketStore::TicketRow& ticket, bool showSecrets, std::string& out) {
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


}  // namespace n27
