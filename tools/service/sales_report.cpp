/*
 * Adds up one day's sales from the stored tickets and renders them as JSON, CSV or aligned text.
 * MakeSalesReport reads each ticket row once: rows with sale lines feed the items and itemTotals,
 * while finished ticket records feed the hours, the scales and totals. The two totals therefore
 * come from different rows and need not agree. Sums gather in ordered maps, which fixes the order
 * of the report's lists, and stay unrounded until they are rendered. CSV and text share the table
 * that Rows builds.
 */
#include "service/sales_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include "driver/errors.h"

namespace n27 {
namespace {

// A date and time of the host's objects, in its JSON form ({"Year":…,"Month":…,"Day":…,
// "Hour":…}), as the day it falls on and its hour; none when it is not one.
struct TradeTime {
  // Zero-padded YYYY-MM-DD, the same form ParseDay accepts, so days are compared as plain texts.
  std::string day;
  int hour = 0;
};

// Year 2024, Month 3, Day 5 give "2024-03-05". A missing or impossible hour does not void the day:
// it counts as hour 0.
std::optional<TradeTime> TradeTimeOf(const nlohmann::json& object, const char* member) {
  const auto found = object.find(member);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  const auto field = [&found](const char* name) -> std::optional<int64_t> {
    const auto value = found->find(name);
    if (value == found->end() || !value->is_number_integer()) return std::nullopt;
    return value->get<int64_t>();
  };
  const std::optional<int64_t> year = field("Year"), month = field("Month"), day = field("Day"), hour = field("Hour");
  if (!year || !month || !day || *year < 0 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  // The range checks above hold the text to ten characters, so it fits with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
  return TradeTime{text, hour && *hour >= 0 && *hour < 24 ? static_cast<int>(*hour) : 0};
}

// A missing or non-numeric member reads as 0, so it adds nothing to a sum.
double NumberOf(const nlohmann::json& object, const char* member) {
  const auto found = object.find(member);
  return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

// Sums of amounts in doubles gather the binary fractions' residue (0.1 + 0.2): shown to the
// millionth, which no scale's prices go below.
double Rounded(double value) { return std::round(value * 1e6) / 1e6; }

// An empty list gives null as well, so such a row goes on to be tried as a ticket record. The
// pointer is into `ticket` and lives no longer than it.
const nlohmann::json* ListOf(const nlohmann::json& ticket, const char* member) {
  const auto found = ticket.find(member);
  return found != ticket.end() && found->is_array() && !found->empty() ? &*found : nullptr;
}

nlohmann::ordered_json FiguresJson(const SalesFigures& figures) {
  return {{"tickets", figures.tickets}, {"amount", Rounded(figures.amount)}};
}

// Written as JSON writes a double: 0.1 + 0.2 gives "0.3", and a whole 3 gives "3.0".
std::string Number(double value) { return nlohmann::json(Rounded(value)).dump(); }

// The rows of a report, its header first, as texts.
std::vector<std::vector<std::string>> Rows(const SalesReport& report, const std::string& name) {
  // Any name but "items" and "hours" gives the scales table. The header is there even for a day
  // without sales, and ReportText relies on that first row.
  std::vector<std::vector<std::string>> rows;
  if (name == "items") {
    rows.push_back({"plu", "description", "tickets", "count", "weight", "amount"});
    for (const ItemFigures& item : report.items)
      rows.push_back({std::to_string(item.plu), item.description, std::to_string(item.tickets), Number(item.count),
                      Number(item.weight), Number(item.amount)});
  } else if (name == "hours") {
    rows.push_back({"hour", "scale", "tickets", "amount"});
    for (const HourFigures& hour : report.hours)
      rows.push_back(
          {std::to_string(hour.hour), std::to_string(hour.scale), std::to_string(hour.sales.tickets), Number(hour.sales.amount)});
  } else {
    rows.push_back({"scale", "tickets", "amount"});
    for (const ScaleFigures& scale : report.scales)
      rows.push_back({std::to_string(scale.scale), std::to_string(scale.sales.tickets), Number(scale.sales.amount)});
  }
  return rows;
}

// Quotes only where a comma, quote or line break needs it, doubling inner quotes: 5" pipe, red
// becomes "5"" pipe, red".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string ParseDay(const std::string& text, const std::string& option) {
  static const std::regex kForm(R"(\d{4}-\d{2}-\d{2})");
  // The form comes first, so that stoi below gets nothing but digits.
  if (!std::regex_match(text, kForm)) throw InputError(option + " " + text + ": expected a day YYYY-MM-DD");
  const std::chrono::year_month_day day{std::chrono::year(std::stoi(text.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                                        std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
  // Catches what the form lets through: 2023-02-29 matches the pattern but is not in the calendar.
  if (!day.ok()) throw InputError(option + " " + text + ": no such day");
  return text;
}

SalesReport MakeSalesReport(const TicketSource& tickets, const std::string& day, std::optional<int32_t> scale) {
  SalesReport report;
  report.day = day;
  std::map<int64_t, ItemFigures> items;
  // Sets of ticket ids, so a ticket counts once however many of its lines or rows name the item.
  // Number 17 of scale 2 in store A is "2@A#17"; a row without a number goes by its own key.
  std::map<int64_t, std::set<std::string>> ticketsOfItem;
  std::set<std::string> ticketsWithItems;
  std::map<std::pair<int, int32_t>, SalesFigures> hours;
  std::map<int32_t, SalesFigures> scales;
  TicketQuery query;
  // Only the scale is set in the query; the day is matched row by row in the callback.
  query.scale = scale;
  tickets.VisitTickets(query, [&](const TicketRow& row) {
    // Parsing without exceptions: text that is not JSON gives a discarded value, which is no
    // object, and the row is skipped instead of ending the report.
    const nlohmann::json ticket = nlohmann::json::parse(row.object, nullptr, false);
    if (!ticket.is_object()) return;
    // The lines and payments of one ticket come in rows of their own, under its number.
    const std::string ticketId = std::to_string(row.scale) + "@" + std::string(row.store) + "#" +
                                 (row.ticketNo ? std::to_string(*row.ticketNo) : std::string(row.key));
    if (const nlohmann::json* lines = ListOf(ticket, "Registration")) {
      for (const nlohmann::json& line : *lines) {
        const std::optional<TradeTime> sold = TradeTimeOf(line, "TradeDate");
        // A voided line was taken back on the scale: no sale. A line without an item (a
        // discount on the ticket) belongs to no item.
        const auto plu = line.find("PLU");
        // The day is each line's own, so a ticket that runs over midnight has its lines split
        // between two days. A missing VoidType reads as 0 and the line counts.
        if (!sold || sold->day != day || NumberOf(line, "VoidType") == 1 || plu == line.end() || !plu->is_object()) continue;
        // An item without a numeric Value is gathered under number 0.
        const int64_t number = static_cast<int64_t>(NumberOf(*plu, "Value"));
        ItemFigures& item = items[number];
        item.plu = number;
        // The first non-empty description met for the item stays, whatever later lines call it.
        if (item.description.empty()) {
          const auto description = line.find("Description");
          if (description != line.end() && description->is_string()) item.description = description->get<std::string>();
        }
        item.count += NumberOf(line, "Count");
        const auto weight = line.find("Weight");
        if (weight != line.end() && weight->is_object()) item.weight += NumberOf(*weight, "Value");
        item.amount += NumberOf(line, "Amount");
        report.itemTotals.amount += NumberOf(line, "Amount");
        // Two lines of one item on one ticket add both amounts but a single ticket.
        ticketsOfItem[number].insert(ticketId);
        ticketsWithItems.insert(ticketId);
      }
      // A row with lines never reaches the ticket record's part, so it cannot add to hours, scales
      // or totals.
      return;
    }
    // The ticket record, the finished ticket's totals, is the row with its total sum; the
    // rows of a ticket's rounding and discounts carry an amount of their own but none.
    if (ticket.find("TotalSum") == ticket.end()) return;
    const std::optional<TradeTime> sold = TradeTimeOf(ticket, "ReceiptDate");
    if (!sold || sold->day != day) return;
    // TotalSum only marks the record; the figure added is Amount.
    const double amount = NumberOf(ticket, "Amount");
    // The same ticket goes into all three: a receipt at 14:35 on scale 3 for 12.50 adds one ticket
    // and 12.5 to the day, to hour 14 of scale 3 and to scale 3. The maps create a zeroed entry on
    // first use, and the pointers stay valid because map nodes do not move.
    for (SalesFigures* figures : {&report.totals, &hours[{sold->hour, row.scale}], &scales[row.scale]}) {
      ++figures->tickets;
      figures->amount += amount;
    }
  });
  // Ticket counts are known only once every row has been seen. The lists follow the maps' keys:
  // items by number, hours by hour and then scale.
  for (auto& [plu, item] : items) {
    item.tickets = static_cast<int64_t>(ticketsOfItem[plu].size());
    report.items.push_back(item);
  }
  // Not the sum of the items' counts: a ticket with three different items counts once under each
  // of them, but once here.
  report.itemTotals.tickets = static_cast<int64_t>(ticketsWithItems.size());
  for (const auto& [at, figures] : hours) report.hours.push_back({at.first, at.second, figures});
  for (const auto& [number, figures] : scales) report.scales.push_back({number, figures});
  return report;
}

nlohmann::ordered_json SalesReport::ItemsJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ItemFigures& item : items)
    list.push_back({{"plu", item.plu},
                    {"description", item.description},
                    {"tickets", item.tickets},
                    {"count", Rounded(item.count)},
                    {"weight", Rounded(item.weight)},
                    {"amount", Rounded(item.amount)}});
  return {{"day", day}, {"items", list}, {"totals", FiguresJson(itemTotals)}};
}

nlohmann::ordered_json SalesReport::HoursJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const HourFigures& hour : hours)
    list.push_back(
        {{"hour", hour.hour}, {"scale", hour.scale}, {"tickets", hour.sales.tickets}, {"amount", Rounded(hour.sales.amount)}});
  // One row per hour and scale, so an hour can appear several times; the totals span them all.
  return {{"day", day}, {"hours", list}, {"totals", FiguresJson(totals)}};
}

nlohmann::ordered_json SalesReport::ScalesJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ScaleFigures& scale : scales)
    list.push_back({{"scale", scale.scale}, {"tickets", scale.sales.tickets}, {"amount", Rounded(scale.sales.amount)}});
  return {{"day", day}, {"scales", list}, {"totals", FiguresJson(totals)}};
}

std::string ReportCsv(const SalesReport& report, const std::string& name) {
  std::string csv;
  for (const std::vector<std::string>& row : Rows(report, name)) {
    // No totals line follows, unlike in ReportText: each line after the header is one figure row.
    for (size_t i = 0; i < row.size(); ++i) csv += (i == 0 ? "" : ",") + CsvField(row[i]);
    csv += '\n';
  }
  return csv;
}

std::string ReportText(const SalesReport& report, const std::string& name) {
  const std::vector<std::vector<std::string>> rows = Rows(report, name);
  // Widths in characters, not bytes: descriptions are UTF-8.
  const auto width = [](const std::string& text) {
    // Counts the bytes that do not continue a character (10xxxxxx), so a two-byte "é" has width 1.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  // Each column is as wide as its widest cell, header included, which keeps the padding below from
  // going negative.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const std::vector<std::string>& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // Texts to the left, figures to the right.
      const bool left = name == "items" && i == 1;
      // In a column of width 6, "12.5" gets two spaces in front, and a description its spaces
      // behind.
      const std::string pad(widths[i] - width(row[i]), ' ');
      line += (i == 0 ? "" : "  ") + (left ? row[i] + pad : pad + row[i]);
    }
    // For a line of nothing but spaces, npos + 1 wraps to 0 and the line is emptied.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  // The items report closes with the sums of its own lines, the other two with those of the ticket
  // records.
  const SalesFigures& totals = name == "items" ? report.itemTotals : report.totals;
  text += "total: " + std::to_string(totals.tickets) + " tickets, amount " + Number(totals.amount) + '\n';
  return text;
}

}  // namespace n27
