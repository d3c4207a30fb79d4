// The store service's jobs on each scale besides its sync: the scale's clock read every
// clock_check_seconds and set when it is off by more than clock_drift_seconds; its backup
// memory saved once a day at backup_at (local time) into <work>/backups/<scale>/, keeping
// backup_generations files; and, every compare_every_seconds, its tables read back and held
// against the store. The service runs a job on a scale only while it is in step and no sync
// runs on it (one connection to a scale at a time), within its bound on connections at once.
// What the jobs find goes into the store's database for n27 status, and into event lines.
// The first clock check is due as soon as the scale is in step, the first compare one
// interval later; a failed backup is tried again after the sync's longest wait.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "service/master_store.h"
#include "service/scale_sync.h"
#include "service/store_config.h"
#include "service/store_service.h"
#include "service/times.h"

namespace n27 {

enum class ScheduledJob : int { Clock, Backup, Compare };

// Whether the day's backup is due at `now`: once today's `backupAt` ("HH:MM", local time) has
// come, until a backup has ended well after it. A service started later in the day takes it
// at once.
bool BackupDue(TimePoint now, const std::string& backupAt, const std::optional<TimePoint>& lastBackup);

// A scale's name as one folder name: a character that could lead out of the backups folder
// or that a file system refuses (a separator, a colon, "..", a control character, "%")
// becomes %XX, so that every name has a folder of its own.
std::string BackupFolderName(const std::string& scale);

class Schedules {
 public:
  using Clock = std::function<TimePoint()>;
  // `clock` gives the time the jobs are timed by and recorded at.
  Schedules(const StoreConfig& config, SharedMasterStore& store, ServiceEvents events,
            Clock clock = [] { return std::chrono::system_clock::now(); });

  // The settings of a configuration read again, from now on.
  void Apply(const StoreConfig& config);

  // The job due on the scale, taken: the caller runs it at once. The clock first, then the
  // backup, then the compare; none when nothing is due. The clock and the backup run the
  // plug-in's task files in the store's work folder, which the process can have as its working
  // folder for one of them at a time: from one taken until it has run, neither is due on
  // another scale.
  std::optional<ScheduledJob> Take(const std::string& scale);

  // Runs the job on the scale and records and reports what it found, or why it failed; it
  // throws nothing. A backup stops after the block in flight once `stop` is set, and keeps
  // nothing.
  void Run(ScheduledJob job, const ScaleEntry& scale, const std::atomic<bool>& stop);

 private:
  struct Turn {
    TimePoint nextClock{};  // the first check is due at once
    TimePoint nextCompare{};
    TimePoint nextBackupTry{};  // after a failed backup
    std::optional<TimePoint> lastBackup;
    ScaleChecks checks;
  };

  Turn& TurnOf(const std::string& scale, TimePoint now);  // under m_mutex
  void CheckClock(const ScaleEntry& scale, TimePoint now, ScaleChecks& checks);
  void BackUp(const ScaleEntry& scale, TimePoint now, const std::atomic<bool>& stop, ScaleChecks& checks);
  // False when the store changed while the scale was read back: the comparison says nothing.
  bool Compare(const ScaleEntry& scale, TimePoint now, ScaleChecks& checks);
  void KeepGenerations(const std::string& scale, const std::filesystem::path& folder);

  SharedMasterStore& m_store;
  ServiceEvents m_events;
  Clock m_clock;

  std::mutex m_mutex;  // guards everything below
  SchedulesSection m_settings;
  std::string m_work;
  int64_t m_backupRetrySeconds = 0;
  std::map<std::string, Turn> m_turns;
  bool m_taskRunning = false;  // a clock or backup job
};

}  // namespace n27
