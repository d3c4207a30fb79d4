// n27 clock get|set: the scale's clock, read through the plug-in's device time command or
// set from a given time or the host computer's clock.
#include <chrono>
#include <cstdio>
#include <memory>

#include "n27/cli.h"
#include "n27/scale_session.h"
#include "n27/subcommands.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

constexpr const char* kResultFile = "DeviceTime.xml";
constexpr const char* kTask = "clock";

struct ClockOptions {
  ScaleOptions scale;
  std::string time;  // "YYYY-MM-DD HH:MM:SS"; empty: the host computer's clock
};

_STSystemTime ParseTime(const std::string& text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &end) != 6 ||
      year < 2000 || year > 2099 || hour > 23 || minute > 59 || second > 59)
    throw InputError("--time " + text + ": expected YYYY-MM-DD HH:MM:SS between 2000 and 2099");
  // The scale would roll a day that its month lacks over into the next month.
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok()) throw InputError("--time " + text + ": no such date");
  _STSystemTime time;
  time.wYear = static_cast<uint16_t>(year);
  time.wMonth = static_cast<uint16_t>(month);
  time.wDay = static_cast<uint16_t>(day);
  time.wHour = static_cast<uint16_t>(hour);
  time.wMinute = static_cast<uint16_t>(minute);
  time.wSecond = static_cast<uint16_t>(second);
  return time;
}

void Get(const ClockOptions& options) {
  options.scale.Apply();
  TableCommand command("DeviceTime");
  WorkingFolder work(options.scale.work);
  HostTask task(*command, kTask, ParseScaleAddress(options.scale.scale));
  RequireSuccess(task.Run(vxhost::kReadAll, EControl_Read, kResultFile), task, "clock get");
  CVXObjectDatas result;
  for (void* object : task.Parent().TakeReadObjects()) result.Data()->push_back(static_cast<CVXObjectDeviceTime*>(object));
  if (result.Data()->empty()) throw InputError("clock get: the scale sent no clock record");
  const _STSystemTime time = static_cast<CVXObjectDeviceTime*>(result.Data()->front())->DeviceTime();
  std::printf("scale clock: %04u-%02u-%02u %02u:%02u:%02u\n", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
  if (!result.SerializeToFile(task.OutputPath(kResultFile).c_str()))
    throw InputError("cannot write the task result " + task.OutputPath(kResultFile));
}

void Set(const ClockOptions& options) {
  CVXObjectDeviceTime clock;
  clock.AdjustTime(options.time.empty());
  if (!options.time.empty()) clock.DeviceTime(ParseTime(options.time));
  options.scale.Apply();
  TableCommand command("DeviceTime");
  WorkingFolder work(options.scale.work);
  HostTask task(*command, kTask, ParseScaleAddress(options.scale.scale));
  RequireSuccess(task.WriteObjects({&clock}, EControl_Write), task, "clock set");
  std::printf("scale clock set to %s\n", options.time.empty() ? "the host computer's clock" : options.time.c_str());
}

}  // namespace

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
  set->add_option("--time", setOptions->time, "YYYY-MM-DD HH:MM:SS (default: the host computer's clock)");
  set->callback([setOptions] { Set(*setOptions); });
}

}  // namespace n27
