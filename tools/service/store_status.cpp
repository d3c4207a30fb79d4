/*
 * Gathers a snapshot of each scale and of the head office link, and turns it into JSON.
 * StoreStatus joins the master store's pending tables, health and checks with the day's sales,
 * read from a ticket store it opens for reading. The snapshots hold plain values, so State,
 * LastSale and Json query no database.
 */
#include "service/store_status.h"

#include <cmath>

#include "service/master_import.h"
#include "service/times.h"

namespace n27 {
namespace {

constexpr int kDefaultDecimalDigits = 2;  // the host's setting unless the scale object says
constexpr size_t kSecondsText = 19;       // "YYYY-MM-DDTHH:MM:SS"

// The day's amount as the scale's prices count it: a sum of prices in floating point would
// show 0.30000000000000004 for 0.1 and 0.2.
double InDecimals(double amount, const ScaleEntry& scale) {
  const auto digits = scale.object.find("DecimalDigits");
  const int decimals = digits != scale.object.end() && digits->is_number_integer() ? digits->get<int>() : kDefaultDecimalDigits;
  // Outside 0 to 6 decimals the amount is returned unrounded.
  if (decimals < 0 || decimals > 6) return amount;
  // With 2 decimals the unit is 100: 0.30000000000000004 is scaled to about 30, rounded to 30 and
  // divided back to 0.3.
  const double unit = std::pow(10.0, decimals);
  return std::round(amount * unit) / unit;
}

}  // namespace

std::string ScaleStatus::State() const { return !health ? "not tried" : health->reachable ? "reachable" : "unreachable"; }

std::string ScaleStatus::LastSale() const {
  if (!sales || !sales->lastStored) return "";
  const std::string& stored = *sales->lastStored;
  // Cuts the fraction and zone letter, then puts the letter back: "2024-05-01T10:20:30.123Z" gives
  // "2024-05-01T10:20:30Z". A shorter text is returned as it is.
  return stored.size() >= kSecondsText ? stored.substr(0, kSecondsText) + "Z" : stored;
}

nlohmann::ordered_json ScaleStatus::Json() const {
  nlohmann::ordered_json line{{"scale", scale}, {"state", State()}, {"pending", pending}, {"acknowledged", acknowledged}};
  // update replaces keys already set, so on a shared name the later value stands.
  if (health) line.update(health->Json());
  const std::string lastSale = LastSale();
  line["lastSale"] = lastSale.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(lastSale);
  // Null means the sales could not be looked up; a day without tickets still has its counts.
  line["salesToday"] = sales ? nlohmann::ordered_json(sales->tickets) : nlohmann::ordered_json(nullptr);
  line["amountToday"] = sales ? nlohmann::ordered_json(sales->amount) : nlohmann::ordered_json(nullptr);
  line["gapsToday"] = sales ? nlohmann::ordered_json(sales->gaps) : nlohmann::ordered_json(nullptr);
  line.update(checks.Json());
  return line;
}

nlohmann::ordered_json ChainStatus::Json() const {
  return {{"store", store},
          {"headOffice", headOffice},
          {"unforwarded", unforwarded.count},
          {"oldestUnforwarded", unforwarded.oldestReceived},
          {"oldestUnforwardedSeconds", unforwarded.AgeSeconds()},
          {"pulledRevision", pulledRevision}};
}

std::optional<ChainStatus> StoreChainStatus(const StoreConfig& config, const MasterStore& store) {
  // Checked first, so that a store outside a chain opens no ticket store here.
  if (!config.chain) return std::nullopt;
  const TicketStore tickets(config.store.database, TicketStore::Access::Read);
  return ChainStatus{config.store.id, ShownUrl(config.chain->db), tickets.Backlog(), store.PulledFromHeadOffice().revision};
}

std::vector<ScaleStatus> StoreStatus(const StoreConfig& config, const MasterStore& store,
                                     std::chrono::system_clock::time_point now) {
  const TicketStore tickets(config.store.database, TicketStore::Access::Read);
  // Tickets are stored with UTC times to the millisecond: the day's bounds to the second,
  // without the zone's letter, take every one of them on its side.
  const std::optional<TimePoint> dayStart = LocalMoment(now, "00:00"), dayEnd = LocalMoment(now, "00:00", 1);
  // Dereferences unchecked: call it only once both bounds are known to be set. As text "T22:00:00"
  // sorts before "T22:00:00.000Z", but "T22:00:00Z" would sort after it.
  const auto bound = [](const std::optional<TimePoint>& moment) { return UtcText(*moment).substr(0, kSecondsText); };
  std::vector<ScaleStatus> statuses;
  for (const ScaleTables& scale : ScalesOf(config)) {
    ScaleStatus status;
    status.scale = scale.scale;
    for (const auto& [name, count] : store.Pending(scale)) {
      status.pending[name] = count;
      status.pendingAll += count;
      status.acknowledged[name] = store.Acknowledged(scale.scale, name);
    }
    status.health = store.Health(scale.scale);
    status.checks.scale = scale.scale;
    // With nothing recorded, the default checks stay, carrying the scale's name set above.
    if (std::optional<ScaleChecks> recorded = store.Checks(scale.scale)) status.checks = *recorded;
    const ScaleEntry& entry = FindScale(config, scale.scale);
    // Without a scale number or either bound, sales stays empty and Json writes nulls.
    if (const std::optional<int32_t> number = SalesNumber(entry); number && dayStart && dayEnd) {
      status.sales = tickets.Sales(*number, bound(dayStart), bound(dayEnd));
      status.sales->amount = InDecimals(status.sales->amount, entry);
    }
    statuses.push_back(std::move(status));
  }
  return statuses;
}

}  // namespace n27
