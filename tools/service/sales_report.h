// A day's sales figures from the stored tickets: per item (PLU), per hour and scale, per
// scale. `n27 report` prints them, the store's HTTP side serves them, and head office
// computes the same from its own database through TicketSource.
//
// A ticket's day and hour are those of its own trade date as the scale gave it, in the
// scale's local time: the ticket record's ReceiptDate, an item line's TradeDate, a payment's
// TradeTime. Not when it was stored, which for a scale that was away can be days later.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "intake/ticket_source.h"

namespace n27 {

struct ItemFigures {
  int64_t plu = 0;
  std::string description;  // as the first line of the day gave it
  int64_t tickets = 0;      // tickets with a line of the item
  double count = 0;         // pieces
  double weight = 0;        // kilograms
  double amount = 0;
};

struct SalesFigures {
  int64_t tickets = 0;
  double amount = 0;
};

struct HourFigures {
  int hour = 0;
  int32_t scale = 0;
  SalesFigures sales;
};

struct ScaleFigures {
  int32_t scale = 0;
  SalesFigures sales;
};

// The reports of one day ("YYYY-MM-DD"), of one scale when given.
struct SalesReport {
  std::string day;
  std::vector<ItemFigures> items;    // by PLU; voided lines and lines of no item left out
  SalesFigures itemTotals;           // the tickets with an item line and the lines' amount
  std::vector<HourFigures> hours;    // by hour, then scale; hours without tickets left out
  std::vector<ScaleFigures> scales;  // by scale number
  SalesFigures totals;               // of the ticket records: the tickets and their amounts

  nlohmann::ordered_json ItemsJson() const;
  nlohmann::ordered_json HoursJson() const;
  nlohmann::ordered_json ScalesJson() const;
};

SalesReport MakeSalesReport(const TicketSource& tickets, const std::string& day, std::optional<int32_t> scale);

// "YYYY-MM-DD" checked to be a date; throws InputError naming the option otherwise.
std::string ParseDay(const std::string& text, const std::string& option);

// The report named ("items", "hours" or "scales") as CSV (a header, then a row each) or as
// a text table.
std::string ReportCsv(const SalesReport& report, const std::string& name);
std::string ReportText(const SalesReport& report, const std::string& name);

}  // namespace n27
