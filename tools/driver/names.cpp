#include "driver/names.h"

#include <algorithm>

#include "driver/tables.h"
#include "vxhost/contract.h"

namespace n27 {
namespace {

// A near miss is at most this many letters away (added, dropped, changed or swapped).
constexpr size_t kNearMiss = 2;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(const std::string& text) {
  std::string lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

// Letters to add, drop, change or swap with their neighbour to turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

CLI::Validator NameMatcher(std::vector<std::string> known, std::string what) {
  return CLI::Validator(
      [known = std::move(known), what = std::move(what)](std::string& text) -> std::string {
        if (text.empty()) return "";
        if (const std::optional<std::string> name = MatchName(text, known)) {
          text = *name;
          return "";
        }
        return UnknownName(text, known, what);
      },
      "");
}

}  // namespace

std::optional<std::string> MatchName(const std::string& given, const std::vector<std::string>& known) {
  const std::string lowered = Lowered(given);
  for (const std::string& name : known)
    if (Lowered(name) == lowered) return name;
  return std::nullopt;
}

std::string UnknownName(const std::string& given, const std::vector<std::string>& known, const std::string& what) {
  const std::string lowered = Lowered(given);
  const std::string* nearest = nullptr;
  size_t nearestDistance = kNearMiss + 1;
  for (const std::string& name : known) {
    const size_t distance = EditDistance(lowered, Lowered(name));
    if (distance < nearestDistance) {
      nearest = &name;
      nearestDistance = distance;
    }
  }
  std::string message = "unknown " + what + " " + given + " (";
  if (nearest != nullptr) message += "did you mean " + *nearest + "?; ";
  return message + "known: " + Joined(known) + ")";
}

const std::vector<std::string>& EditionNames() {
  static const std::vector<std::string> names = {vxhost::kEditionStandard, vxhost::kEditionNorvale, vxhost::kEditionBrisken};
  return names;
}

CLI::Option* AddEditionOption(CLI::App& command, std::string& edition, const std::string& what) {
  std::string help = "edition: " + Joined(EditionNames()) + " (default: " + vxhost::kEditionStandard + ")";
  if (!what.empty()) help += "; " + what;
  return command.add_option("--edition", edition, help);
}

void MatchNamesOnParse(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->check_lname("edition")) option->transform(NameMatcher(EditionNames(), "edition"));
    else if (option->check_lname("table")) option->transform(NameMatcher(TableNames(), "table"));
  }
  for (CLI::App* subcommand : app.get_subcommands({})) MatchNamesOnParse(*subcommand);
}

}  // namespace n27
