// n27 serve: the store's scale service (store_service.h) until SIGINT or SIGTERM (on Windows
// Ctrl-C, Ctrl-Break or the console's closing), which stop it after the packages in flight;
// SIGHUP reads the configuration again. stderr: a line per event; stdout: the counts when it
// stops. n27 resync: a scale sent everything again; n27
// clear: tables cleared on a scale, then sent whole again.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "driver/scale_link.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "service/http_api.h"
#include "service/scale_sync.h"
#include "service/store_service.h"
#include "vxhost/os.h"
#include "vxhost/service_notify.h"
#include "vxhost/settings.h"

namespace n27 {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_reload{false};

#if defined(SIGHUP)
void OnReload(int) { g_reload = true; }
#endif

void Serve(const std::string& path) {
  StoreConfig config = ReadStoreConfig(path);
  const size_t scales = config.scales.size();
  const std::string database = config.store.database;
  const StoreConfig configured = config;
  StoreService service(std::move(config), [](const std::string& line) { Note(line); });
  std::unique_ptr<HttpApi> http;
  if (configured.http.enabled) {
    http = std::make_unique<HttpApi>(service, configured);
    Note("n27 serve: HTTP on port " + std::to_string(http->Port()));
  }
  COsProgram::StopOnRequest(&g_stop);
#if defined(SIGHUP)
  std::signal(SIGHUP, OnReload);
#endif
  Note("n27 serve: " + std::to_string(scales) + " scales, sales on UDP port " + std::to_string(service.IntakePort()) + ", store " +
       database);
  // Under systemd: ready once it listens, alive at half the watchdog's interval, with the
  // counts as its status line.
  COsServiceNotify::Ready();
  std::atomic<bool> served{false};
  std::thread heartbeat([&] {
    const uint64_t interval = COsServiceNotify::WatchdogIntervalMicroseconds();
    const auto beat = interval == 0 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(interval / 2000);
    auto next = std::chrono::steady_clock::now();
    while (!served) {
      if (std::chrono::steady_clock::now() >= next) {
        if (interval != 0) COsServiceNotify::Watchdog();
        const ServiceCounts counts = service.Counts();
        COsServiceNotify::Status(std::to_string(counts.syncs) + " syncs, " + std::to_string(counts.failedSyncs) + " failed, " +
                                 std::to_string(counts.packages) + " packages");
        next += beat;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  service.Run(g_stop, g_reload);
  COsServiceNotify::Stopping();
  served = true;
  heartbeat.join();
  PrintLine(nlohmann::ordered_json{{"sync", service.Counts().Json()}, {"intake", service.IntakeTotals()}}.dump());
}

struct ScaleTablesOptions {
  std::string config;
  std::string scale;
  std::vector<std::string> tables;
};

// The scale named and the tables given (all it takes when none are), checked against the
// configuration.
std::pair<ScaleEntry, std::vector<std::string>> ScaleAndTables(const StoreConfig& config, const ScaleTablesOptions& options) {
  const ScaleEntry& scale = FindScale(config, options.scale);
  std::vector<std::string> tables = options.tables.empty() ? scale.tables : options.tables;
  for (const std::string& table : tables)
    if (std::find(scale.tables.begin(), scale.tables.end(), table) == scale.tables.end())
      throw InputError("--table " + table + ": scale " + scale.name + " does not take it");
  return {scale, tables};
}

// The scale's acknowledged revisions set back, so that serve sends it everything it takes.
void Resync(const ScaleTablesOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  const auto [scale, tables] = ScaleAndTables(config, options);
  MasterStore store(config.store.database);
  store.Unacknowledge(scale.name, tables);
  PrintLine(nlohmann::ordered_json{{"scale", scale.name}, {"resync", tables}}.dump());
}

// The tables cleared on the scale, and then, as after a resync, sent whole again by serve:
// what the scale held that the store does not is gone.
void Clear(const ScaleTablesOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  const auto [scale, tables] = ScaleAndTables(config, options);
  MasterStore store(config.store.database);
  FrameTrace noTrace("");
  ScaleLink link(ScaleAddress{scale.host, scale.port}, noTrace);
  for (const std::string& table : tables) {
    const CThreadSettings ownSettings;
    LoadedTable command(OptionsFor(scale, table, TransferOp::Clear));
    SendTable(command, TransferOp::Clear, link, {}, {});
    store.Unacknowledge(scale.name, std::vector<std::string>{table});
    PrintLine(nlohmann::ordered_json{{"scale", scale.name}, {"cleared", table}}.dump());
  }
}

}  // namespace

void AddServeSubcommand(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* serve = app.add_subcommand("serve", "keep every scale of the store in step with its master data and take in their sales");
  serve->add_option("--config", *path, "the store's configuration file")->required();
  serve->callback([path] { Serve(*path); });

  const auto addScaleTables = [&app](const char* name, const char* what, void (*run)(const ScaleTablesOptions&)) {
    auto options = std::make_shared<ScaleTablesOptions>();
    CLI::App* sub = app.add_subcommand(name, what);
    sub->add_option("--config", options->config, "the store's configuration file")->required();
    sub->add_option("--scale", options->scale, "the scale's name in the configuration")->required();
    sub->add_option("--table", options->tables, "only this table, repeatable (default: every table the scale takes)");
    sub->callback([options, run] { run(*options); });
  };
  addScaleTables("resync", "have serve send a scale everything it takes again (after a memory loss or a swap)", Resync);
  addScaleTables("clear", "clear tables on a scale; serve then sends them whole again", Clear);
}

}  // namespace n27
