// n27 serve: the store's scale service (store_service.h) until SIGINT or SIGTERM, which stop
// it after the packages in flight; SIGHUP reads the configuration again. stderr: a line per
// event; stdout: the counts when it stops. n27 resync: a scale sent everything again.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "n27/cli.h"
#include "n27/subcommands.h"
#include "service/store_service.h"
#include "vxhost/service_notify.h"

namespace n27 {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_reload{false};

void OnStop(int) { g_stop = true; }
#if defined(SIGHUP)
void OnReload(int) { g_reload = true; }
#endif

void Serve(const std::string& path) {
  StoreConfig config = ReadStoreConfig(path);
  const size_t scales = config.scales.size();
  const std::string database = config.store.database;
  StoreService service(std::move(config), [](const std::string& line) { Note(line); });
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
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

struct ResyncOptions {
  std::string config;
  std::string scale;
  std::vector<std::string> tables;
};

// The scale's acknowledged revisions set back, so that serve sends it everything it takes.
void Resync(const ResyncOptions& options) {
  const StoreConfig config = ReadStoreConfig(options.config);
  const auto scale = std::find_if(config.scales.begin(), config.scales.end(), [&](const ScaleEntry& s) { return s.name == options.scale; });
  if (scale == config.scales.end()) throw InputError("--scale " + options.scale + ": no such scale in " + options.config);
  std::vector<std::string> tables = options.tables.empty() ? scale->tables : options.tables;
  for (const std::string& table : tables)
    if (std::find(scale->tables.begin(), scale->tables.end(), table) == scale->tables.end())
      throw InputError("--table " + table + ": scale " + scale->name + " does not take it");
  MasterStore store(config.store.database);
  store.Unacknowledge(scale->name, tables);
  PrintLine(nlohmann::ordered_json{{"scale", scale->name}, {"resync", tables}}.dump());
}

}  // namespace

void AddServeSubcommand(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* serve = app.add_subcommand("serve", "keep every scale of the store in step with its master data and take in their sales");
  serve->add_option("--config", *path, "the store's configuration file")->required();
  serve->callback([path] { Serve(*path); });

  auto options = std::make_shared<ResyncOptions>();
  CLI::App* resync = app.add_subcommand("resync", "have serve send a scale everything it takes again (after a memory loss or a swap)");
  resync->add_option("--config", options->config, "the store's configuration file")->required();
  resync->add_option("--scale", options->scale, "the scale's name in the configuration")->required();
  resync->add_option("--table", options->tables, "only this table, repeatable (default: every table the scale takes)");
  resync->callback([options] { Resync(*options); });
}

}  // namespace n27
