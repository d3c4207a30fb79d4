// n27 clock get|set: the scale's clock, read through the plug-in's device time command or
// set from a given time or the host computer's clock.
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "n27/cli.h"
#include "n27/configured_scale.h"
#include "driver/input_files.h"
#include "driver/scale_flows.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

struct ClockOptions {
  ScaleOptions scale;
  ConfiguredScale configured;
  std::string time;  // "YYYY-MM-DDTHH:MM:SS"; empty: the host computer's clock
};

void Get(const ClockOptions& options) {
  const ScaleTarget target = options.configured.Resolve(options.scale);
  // The constructor applies the configured edition, host settings and scale object, so ReadClock
  // needs only the finished task.
  TargetTask run(target, vxhost::kTableDeviceTime, kClockTask);
  const ClockReading reading = ReadClock(*run);
  const nlohmann::ordered_json summary = {
      {"summary", {{"op", "clock get"}, {"clock", IsoTime(reading.time)}, {"result", PathText(reading.resultFile)}}}};
  PrintLine(summary.dump());
}

void Set(const ClockOptions& options) {
  std::optional<_STSystemTime> time;
  // Parsed before the target is resolved, so a malformed time is refused before a configuration
  // file is read or a task made. Without --time the optional stays empty, which stands for the
  // host computer's clock.
  if (!options.time.empty()) time = ParseClockTime(options.time, "--time");
  const ScaleTarget target = options.configured.Resolve(options.scale);
  TargetTask run(target, vxhost::kTableDeviceTime, kClockTask);
  SetClock(*run, time);
  // hostClock is true exactly when no time was given, and the clock field is then left out. With
  // --time 2024-05-01T08:30:00 the summary has hostClock false and a clock field.
  nlohmann::ordered_json summary = {{"op", "clock set"}, {"hostClock", !time}};
  if (time) summary["clock"] = IsoTime(*time);
  PrintLine(nlohmann::ordered_json{{"summary", summary}}.dump());
}

}  // namespace

void AddClockSubcommand(CLI::App& app) {
  CLI::App* clock = app.add_subcommand("clock", "read or set the scale's clock");
  // Exactly one of get and set has to follow; a bare "n27 clock" is a usage error.
  clock->require_subcommand(1);
  auto getOptions = std::make_shared<ClockOptions>();
  CLI::App* get = clock->add_subcommand("get", "read the scale's clock");
  getOptions->scale.AddTo(*get);
  getOptions->configured.AddTo(*get);
  get->callback([getOptions] { Get(*getOptions); });
  // Separate from getOptions, so each callback sees only what was parsed for its own subcommand.
  auto setOptions = std::make_shared<ClockOptions>();
  CLI::App* set = clock->add_subcommand("set", "set the scale's clock");
  setOptions->scale.AddTo(*set);
  // No options are listed as conflicting, so --time can be combined with --config.
  setOptions->configured.AddTo(*set);
  set->add_option("--time", setOptions->time, "YYYY-MM-DDTHH:MM:SS, or with a blank for the T (default: the host computer's clock)");
  set->callback([setOptions] { Set(*setOptions); });
}

}  // namespace n27
