// n27 report items|hours|scales: a day's sales figures from the ticket store or head office (sales_report.h):
// per item, per hour and scale, per scale. JSON (one object, as the store's HTTP side serves
// it), CSV or a text table.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "n27/ticket_sources.h"
#include "service/sales_report.h"

namespace n27 {
namespace {

struct ReportOptions {
  std::string db = "tickets.db";
  std::string day;
  std::optional<int32_t> scale;
  std::string format = "json";
  std::optional<std::string> store;  // head office's tickets of this store only
};

void PrintReport(const ReportOptions& options, const std::string& name) {
  const std::string day = ParseDay(options.day, "--day");
  SalesReport report;
  ReadTickets(options.db, options.store, [&](const TicketSource& tickets) { report = MakeSalesReport(tickets, day, options.scale); });
  if (options.format == "csv") {
    std::fputs(ReportCsv(report, name).c_str(), stdout);
  } else if (options.format == "text") {
    std::fputs(ReportText(report, name).c_str(), stdout);
  } else {
    const nlohmann::ordered_json json = name == "items"   ? report.ItemsJson()
                                        : name == "hours" ? report.HoursJson()
                                                          : report.ScalesJson();
    PrintLine(json.dump());
  }
  std::fflush(stdout);
}

}  // namespace

void AddReportSubcommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command =
      app.add_subcommand("report", "a day's sales from the ticket store: per item, per hour and scale, per scale");
  command->require_subcommand(1);
  const auto add = [&](const char* name, const char* what) {
    CLI::App* report = command->add_subcommand(name, what);
    report->add_option("--db", options->db,
                       "the ticket store (default tickets.db; the store's database under serve), or head office's URL "
                       "postgresql://HOST/DATABASE");
    report->add_option("--store", options->store, "head office's tickets of this store only (its [store] id)");
    report->add_option("--day", options->day, "the day the tickets were sold on, YYYY-MM-DD (the scales' own date)")->required();
    report->add_option("--scale", options->scale, "only this scale number")->check(CLI::Range(0, 0xFFFF));
    report->add_option("--format", options->format, "json (default): one object; csv: a header, then a row each; text: a table")
        ->check(CLI::IsMember({"json", "csv", "text"}));
    report->callback([options, name = std::string(name)] { PrintReport(*options, name); });
  };
  add("items", "per item (PLU): tickets, count, weight and amount");
  add("hours", "per hour and scale: tickets and amount");
  add("scales", "per scale: tickets and amount");
}

}  // namespace n27
