// n27 clock get|set: the scale's clock, read through the plug-in's device time command or
// set from a given time or the host computer's clock.
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "n27/cli.h"
#include "n27/exchange_flows.h"
#include "driver/input_files.h"
#include "driver/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

struct ClockOptions {
  ScaleOptions scale;
  std::string time;  // "YYYY-MM-DDTHH:MM:SS"; empty: the host computer's clock
};

void Get(const ClockOptions& options) {
  TableCommand command(vxhost::kTableDeviceTime);
  ScaleTask run(options.scale, *command, kClockTask);
  const ClockReading reading = ReadClock(*run);
  const nlohmann::ordered_json summary = {
      {"summary", {{"op", "clock get"}, {"clock", IsoTime(reading.time)}, {"result", PathText(reading.resultFile)}}}};
  PrintLine(summary.dump());
}

void Set(const ClockOptions& options) {
  std::optional<_STSystemTime> time;
  if (!options.time.empty()) time = ParseClockTime(options.time, "--time");
  TableCommand command(vxhost::kTableDeviceTime);
  ScaleTask run(options.scale, *command, kClockTask);
  SetClock(*run, time);
  nlohmann::ordered_json summary = {{"op", "clock set"}, {"hostClock", !time}};
  if (time) summary["clock"] = IsoTime(*time);
  PrintLine(nlohmann::ordered_json{{"summary", summary}}.dump());
}

}  // namespace

ClockReading ReadClock(HostTask& task) {
  RequireSuccess(task.Run(vxhost::kReadAll, EControl_Read, vxhost::kDeviceTimeFile), task, "clock get", "the clock was not read");
  CVXObjectDatas result;
  for (void* object : task.Parent().TakeReadObjects()) result.Data()->push_back(static_cast<CVXObjectDeviceTime*>(object));
  if (result.Data()->empty()) throw ScaleError("clock get: the scale sent no clock record");
  const _STSystemTime time = static_cast<CVXObjectDeviceTime*>(result.Data()->front())->DeviceTime();
  if (!result.SerializeToFile(task.OutputPath(vxhost::kDeviceTimeFile).c_str()))
    throw InputError("cannot write the task result " + task.OutputPath(vxhost::kDeviceTimeFile));
  return {time, result.Data()->size(), std::filesystem::current_path() / task.OutputPath(vxhost::kDeviceTimeFile)};
}

void SetClock(HostTask& task, const std::optional<_STSystemTime>& time) {
  CVXObjectDeviceTime clock;
  clock.AdjustTime(!time);
  if (time) clock.DeviceTime(*time);
  RequireSuccess(task.WriteObjects({&clock}, EControl_Write), task, "clock set", "the clock was not set");
}

void AddClockSubcommand(CLI::App& app) {
  CLI::App* clock = app.add_subcommand("clock", "read or set the scale's clock");
  clock->require_subcommand(1);
  auto getOptions = std::make_shared<ClockOptions>();
  CLI::App* get = clock->add_subcommand("get", "read the scale's clock");
  getOptions->scale.AddTo(*get);
  get->callback([getOptions] { Get(*getOptions); });
  auto setOptions = std::make_shared<ClockOptions>();
  CLI::App* set = clock->add_subcommand("set", "set the scale's clock");
  setOptions->scale.AddTo(*set);
  set->add_option("--time", setOptions->time, "YYYY-MM-DDTHH:MM:SS, or with a blank for the T (default: the host computer's clock)");
  set->callback([setOptions] { Set(*setOptions); });
}

}  // namespace n27
