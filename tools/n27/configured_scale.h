// A scale of the store's configuration in place of its address, for every subcommand that
// talks to a scale: `--config F --scale NAME` takes the scale's address, edition, charset
// and scale object (DeviceID, LocalStoreID, DecimalDigits, CWANID, ...) from the file, so
// that a scale is driven at the bench exactly as the store service drives it. Without
// --config, --scale is ADDR:PORT and the subcommand's own options hold. An option that would
// say something else of the scale than the file does (--edition, --charset, --decimal-digits,
// --device) is refused alongside --config rather than mixed into it: a scale has the one
// edition, charset and object its store gives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/host_task.h"
#include "driver/scale_session.h"
#include "driver/tables.h"
#include "service/store_config.h"

namespace n27 {

// The scale a subcommand talks to, once its command line is read.
struct ScaleTarget {
  ScaleOptions options;                 // --scale as ADDR:PORT
  std::optional<ScaleEntry> configured;  // the file's scale, with --config
  std::string config;                    // that file

  // The edition whose commands talk to it: the file's, else `given` (empty: standard).
  std::string Edition(const std::string& given = "") const;
  // The device ID the task's scale carries: the file's DeviceID, else `given`.
  std::string DeviceId(const std::string& given = "") const;
  // Where that device ID comes from, for an error: "--device", or the scale in the file.
  std::string DeviceIdOrigin() const;
  // The file's charset and decimal digits put into the host's settings, before a table
  // command is loaded (commands copy the charset when they are made); nothing without --config.
  void ApplyHostSettings() const;
  // The file's scale object into the task's scale; nothing without --config.
  void ApplyTo(HostTask& task) const;
  // The file's edition, charset, scale object and digits into a table's options.
  void ApplyTo(TableOptions& table) const;
};

// A subcommand's task on the scale it names, on the plug-in's table command of the scale's
// edition, with the scale's host settings and scale object (ScaleTask, with the target).
class TargetTask {
 public:
  // `deviceId`: the one given on the command line (the file's DeviceID with --config).
  TargetTask(const ScaleTarget& target, const char* tableName, const std::string& taskName, const std::string& deviceId = "");
  CVXCommandExecutor& command() const { return *m_command; }
  HostTask& operator*() { return *m_task; }

 private:
  TableCommand m_command;
  ScaleTask m_task;
};

// --config of one subcommand; the subcommand's ScaleOptions are added before it.
class ConfiguredScale {
 public:
  // Adds --config and says that --scale names a scale of it; `fromFile` are the subcommand's
  // options that --config gives instead.
  void AddTo(CLI::App& command, std::vector<CLI::Option*> fromFile = {});
  // The scale the command line names. Throws InputError naming the option and the file when
  // the file does not read, has no such scale, or an option of `fromFile` was given with it.
  ScaleTarget Resolve(const ScaleOptions& options) const;

 private:
  std::string m_config;
  std::vector<CLI::Option*> m_fromFile;
};

}  // namespace n27
