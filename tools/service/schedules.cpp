/*
 * Decides when a scale's clock check, backup or comparison is due, runs it and records what it
 * found. Take hands out one due job and Run carries it out; for a clock check or a backup Take
 * also sets m_taskRunning, which Run clears, so such a job must be followed by its Run or no other
 * is handed out. The settings and turns are shared under m_mutex, which is released before a job
 * talks to the scale. Findings gather in a copy of the scale's checks, which Run writes to the
 * database and puts back into the turn, after a failure too.
 */
#include "service/schedules.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <vector>

#include "driver/errors.h"
#include "driver/host_task.h"
#include "driver/input_files.h"
#include "driver/scale_flows.h"
#include "driver/scale_session.h"
#include "service/scale_compare.h"
#include "vxhost/contract.h"

namespace n27 {
namespace {

namespace fs = std::filesystem;

// The task folder of the service's backups under the work folder (the clock's is kClockTask).
constexpr const char* kBackupTask = "backup";
constexpr const char* kBackupsFolder = "backups";
constexpr const char* kBackupSuffix = ".bin";

// The plug-in's task files are relative to the process's working folder, which the clock and
// backup jobs make the store's work folder while they run: one of them at a time in the
// process, whichever service runs it.
std::mutex& WorkingFolderLock() {
  static std::mutex lock;
  return lock;
}

// A backup file's name: its UTC start to the millisecond, so that names sort as the backups
// were taken ("20270104T185717.123Z.bin").
std::string FileStamp(TimePoint moment) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(moment);
  const sys_days day = floor<days>(milliseconds);
  const year_month_day date(day);
  // The rest after whole days is split into its parts: 68237123 ms into the day is 18:57:17.123.
  // Each field is padded with zeros to a fixed width, without which the names would not sort by
  // time.
  const hh_mm_ss<std::chrono::milliseconds> time(milliseconds - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

// A backup file of the service's own: "YYYYMMDDTHHMMSS.mmmZ.bin". Other files in the folder
// are the store's staff's, and never removed.
bool IsBackupFile(const fs::path& path) {
  static const std::regex kName(R"(\d{8}T\d{6}\.\d{3}Z\.bin)");
  // The whole name must match, so a copy such as one ending in ".bin.old" is not taken for a
  // backup.
  return std::regex_match(PathText(path.filename()), kName);
}

void RemoveQuietly(const fs::path& path) {
  // With an error code given, a failed removal does not throw and so cannot fail a job whose real
  // work is done.
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Zero and negative numbers need no sign added: 5 gives "+5", 0 gives "0" and -3 gives "-3".
std::string Signed(int64_t seconds) { return (seconds > 0 ? "+" : "") + std::to_string(seconds); }

}  // namespace

// A backup counts for the due moment when it started at or after it. With 02:00 today as that
// moment, a last backup from 02:00:05 yesterday makes one due from 02:00 on, and one started at
// 02:00:05 today ends that. A backup taken at 01:00 today does not stand in for it. Where
// LocalMoment gives no moment, none is due.
bool BackupDue(TimePoint now, const std::string& backupAt, const std::optional<TimePoint>& lastBackup) {
  const std::optional<TimePoint> due = LocalMoment(now, backupAt);
  return due && now >= *due && (!lastBackup || *lastBackup < *due);
}

// Makes a scale's name usable as one folder name by writing other ASCII characters as a percent
// sign and two hex digits: "a/b" becomes "a%2Fb". The percent sign is itself escaped, to "%25", so
// two different names cannot give the same text. Bytes from 0x80 up are kept, which leaves UTF-8
// letters whole.
std::string BackupFolderName(const std::string& scale) {
  std::string name;
  for (const char c : scale) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool kept = letterOrDigit || c == '-' || c == '_' || c == '.' || c == ' ' || byte >= 0x80;
    if (kept) {
      name += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
    name += escaped;
  }
  // Dots are kept above, but these two names would mean the backups folder itself or its parent.
  // They become "%2E" and "%2E%2E", which no other name gives, since a "%2E" in a name comes out
  // as "%252E".
  if (name == "." || name == "..") {
    std::string dots;
    for (size_t k = 0; k < name.size(); ++k) dots += "%2E";
    return dots;
  }
  return name;
}

Schedules::Schedules(const StoreConfig& config, SharedMasterStore& store, ServiceEvents events, Clock clock)
    : m_store(store), m_events(std::move(events)), m_clock(std::move(clock)) {
  Apply(config);
}

void Schedules::Apply(const StoreConfig& config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings = config.schedules;
  m_work = config.store.work;
  m_backupRetrySeconds = config.sync.retryCapSeconds;
  // Turns of scales still configured keep the due times already worked out, so a changed interval
  // counts from the job's next run. Turns of scales no longer configured are dropped.
  std::erase_if(m_turns, [&config](const auto& turn) {
    return std::none_of(config.scales.begin(), config.scales.end(),
                        [&turn](const ScaleEntry& scale) { return scale.name == turn.first; });
  });
}

// The caller holds m_mutex, and the reference is good only while it does, since Apply may erase
// the turn afterwards. A new turn starts from the recorded checks, so a backup taken before a
// restart still counts. Its clock check is due at once, its comparison after one interval.
Schedules::Turn& Schedules::TurnOf(const std::string& scale, TimePoint now) {
  const auto found = m_turns.find(scale);
  if (found != m_turns.end()) return found->second;
  Turn turn;
  turn.checks.scale = scale;
  // The store's lock is taken here while m_mutex is held. Code running inside With must therefore
  // not call into this class, or the two locks could wait for each other.
  if (std::optional<ScaleChecks> recorded = m_store.With([&](MasterStore& store) { return store.Checks(scale); }))
    turn.checks = *recorded;
  if (turn.checks.lastBackup) turn.lastBackup = ParseUtcText(*turn.checks.lastBackup);
  turn.nextClock = now;
  turn.nextCompare = now + std::chrono::seconds(m_settings.compareEverySeconds);
  return m_turns.emplace(scale, std::move(turn)).first->second;
}

std::optional<ScheduledJob> Schedules::Take(const std::string& scale) {
  const TimePoint now = m_clock();
  std::lock_guard<std::mutex> lock(m_mutex);
  Turn& turn = TurnOf(scale, now);
  // While a clock check or backup runs for one scale, those due for others are passed over, not
  // waited for, and a due comparison may be handed out instead. They stay due for a later Take.
  if (!m_taskRunning && now >= turn.nextClock) {
    m_taskRunning = true;
    return ScheduledJob::Clock;
  }
  if (!m_taskRunning && now >= turn.nextBackupTry && BackupDue(now, m_settings.backupAt, turn.lastBackup)) {
    m_taskRunning = true;
    return ScheduledJob::Backup;
  }
  // An interval of zero turns comparisons off.
  if (m_settings.compareEverySeconds > 0 && now >= turn.nextCompare) return ScheduledJob::Compare;
  return std::nullopt;
}

void Schedules::Run(ScheduledJob job, const ScaleEntry& scale, const std::atomic<bool>& stop) {
  const TimePoint now = m_clock();
  ScaleChecks checks;
  SchedulesSection settings;
  int64_t backupRetrySeconds = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    checks = TurnOf(scale.name, now).checks;
    settings = m_settings;
    backupRetrySeconds = m_backupRetrySeconds;
  }
  const std::string name = "n27 serve: scale " + scale.name;
  // compared starts as true so that a comparison that throws waits a full interval; only one that
  // returns false is due again at once.
  bool backedUp = false, backupFailed = false, compared = true;
  try {
    if (job == ScheduledJob::Clock) CheckClock(scale, now, checks);
    if (job == ScheduledJob::Backup) {
      BackUp(scale, now, stop, checks);
      backedUp = true;
    }
    if (job == ScheduledJob::Compare) compared = Compare(scale, now, checks);
  } catch (const std::exception& e) {
    if (job == ScheduledJob::Clock) m_events(name + ": clock check failed: " + e.what());
    // A stopped backup is not recorded as a failure and sets no retry time, so it is still due
    // when jobs are next taken.
    if (job == ScheduledJob::Backup && stop) m_events(name + ": backup stopped with the service, nothing kept");
    if (job == ScheduledJob::Backup && !stop) {
      backupFailed = true;
      checks.lastBackupError = e.what();
      checks.lastBackupFailedAt = UtcText(now);
      m_events(name + ": backup failed, tried again in about " + std::to_string(backupRetrySeconds) + " s: " + e.what());
    }
    if (job == ScheduledJob::Compare) m_events(name + ": compare failed: " + e.what());
  }
  try {
    // A failure to record is only reported; the turn below still takes the findings, so the
    // schedule goes on from them.
    m_store.With([&](MasterStore& store) { store.RecordChecks(checks); });
  } catch (const std::exception& e) {
    m_events(name + ": what its scheduled job found was not recorded: " + e.what());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // The turn is looked up anew, as the lock was released during the job and Apply may have dropped
  // it.
  Turn& turn = TurnOf(scale.name, now);
  turn.checks = checks;
  // Counted from the job's start, whether it succeeded or not: with 3600 seconds, a check begun at
  // 10:00:00 is next due at 11:00:00.
  if (job == ScheduledJob::Clock) turn.nextClock = now + std::chrono::seconds(settings.clockCheckSeconds);
  if (backedUp) turn.lastBackup = now;
  if (backupFailed) turn.nextBackupTry = now + std::chrono::seconds(backupRetrySeconds);
  // A comparison the store changed under is made again once the scale is in step again.
  if (job == ScheduledJob::Compare) turn.nextCompare = compared ? now + std::chrono::seconds(settings.compareEverySeconds) : now;
  // Cleared under the same lock that set the new due times, so that no Take sees the way free
  // while the old times still stand.
  if (job != ScheduledJob::Compare) m_taskRunning = false;
}

void Schedules::CheckClock(const ScaleEntry& scale, TimePoint now, ScaleChecks& checks) {
  int64_t allowed = 0;
  std::string work;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    allowed = m_settings.clockDriftSeconds;
    work = m_work;
  }
  std::lock_guard<std::mutex> folderLock(WorkingFolderLock());
  // Declared after the lock, so it is destroyed first and the lock is still held when it ends.
  const WorkingFolder folder(work);
  const std::unique_ptr<TableCommand> command = std::make_unique<TableCommand>(vxhost::kTableDeviceTime, scale.edition);
  HostTask task(**command, kClockTask, ScaleAddress{scale.host, scale.port});
  const ClockReading reading = ReadClock(task);
  RemoveQuietly(reading.resultFile);  // the service keeps what it read in the database
  const int64_t ahead = ClockAhead(reading.time);
  // Noted before the clock is set, so that the drift and the time of the check are recorded even
  // when setting it fails. The drift stays the one measured before the setting.
  checks.clockDriftSeconds = ahead;
  checks.clockCheckedAt = UtcText(now);
  // The bounds themselves are allowed: with 30 seconds, -30 and 30 leave the clock alone and 31
  // sets it.
  if (ahead >= -allowed && ahead <= allowed) return;
  const std::string off = "clock " + Signed(ahead) + " s off the host's (more than " + std::to_string(allowed) + " s)";
  try {
    SetClock(task, std::nullopt);
  } catch (const std::exception& e) {
    // Thrown on with the drift in front, so that the event Run reports says how far off the clock
    // is left.
    throw ScaleError(off + ", not set: " + e.what());
  }
  checks.clockSetAt = UtcText(m_clock());
  m_events("n27 serve: scale " + scale.name + ": " + off + ", set to the host's clock");
}

void Schedules::BackUp(const ScaleEntry& scale, TimePoint now, const std::atomic<bool>& stop, ScaleChecks& checks) {
  std::string work;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    work = m_work;
  }
  std::lock_guard<std::mutex> folderLock(WorkingFolderLock());
  const WorkingFolder workFolder(work);
  const std::unique_ptr<TableCommand> command = std::make_unique<TableCommand>(vxhost::kTableMemory, scale.edition);
  HostTask task(**command, kBackupTask, ScaleAddress{scale.host, scale.port});
  const BackupMade made = BackUpMemory(task, Progress::Hidden, &stop);
  // The plug-in's file is the backup written whole: it takes its place in one rename, so that
  // the backups folder never holds a part of one.
  const fs::path folder = fs::path(work) / kBackupsFolder / BackupFolderName(scale.name);
  const fs::path file = folder / (FileStamp(now) + kBackupSuffix);
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::rename(made.file, file, error);
  // A failure of either step ends here. The plug-in's file is removed so that repeated tries do
  // not pile up, and the throw makes Run set the retry time.
  if (error) {
    RemoveQuietly(made.file);
    throw InputError("backup: cannot keep the backup as " + PathText(file) + ": " + error.message());
  }
  RemoveQuietly(made.resultFile);  // it names the plug-in's file, now moved
  // The start of the job, the same moment the file is named by and BackupDue compares with. The
  // checks change only once the file is in place, and an earlier failure is then cleared.
  checks.lastBackup = UtcText(now);
  checks.lastBackupFile = PathText(file);
  checks.lastBackupBytes = static_cast<int64_t>(made.bytes);
  checks.lastBackupError.reset();
  checks.lastBackupFailedAt.reset();
  m_events("n27 serve: scale " + scale.name + ": backed up into " + PathText(file) + " (" + std::to_string(made.bytes) +
           " bytes)");
  KeepGenerations(scale.name, folder);
}

// The oldest backups beyond the generations kept go, once the new one is complete.
void Schedules::KeepGenerations(const std::string& scale, const fs::path& folder) {
  int64_t generations = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    generations = m_settings.backupGenerations;
  }
  std::vector<fs::path> backups;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && IsBackupFile(entry.path())) backups.push_back(entry.path());
  // The paths share one folder, so sorting them puts the oldest backup first.
  std::sort(backups.begin(), backups.end());
  const size_t kept = static_cast<size_t>(generations);
  // With 9 backups and 7 kept, k takes 0 and 1, the two oldest. The size is tested first because
  // the unsigned subtraction would wrap round with fewer files than are kept. An error in listing
  // or removing ends the loop, and what remains waits for the next backup.
  for (size_t k = 0; !error && backups.size() > kept && k < backups.size() - kept; ++k) {
    fs::remove(backups[k], error);
    if (error)
      m_events("n27 serve: scale " + scale + ": the old backup " + PathText(backups[k]) + " was not removed: " + error.message());
  }
}

bool Schedules::Compare(const ScaleEntry& scale, TimePoint now, ScaleChecks& checks) {
  const auto lastRevision = [this] { return m_store.With([](MasterStore& store) { return store.LastRevision(); }); };
  const int64_t before = lastRevision();
  // The store is locked for one table's objects at a time, not for the whole comparison, so others
  // can change it in between.
  const std::vector<TableComparison> tables = CompareScale(
      scale, [this](const std::string& table) { return m_store.With([&](MasterStore& store) { return store.Objects(table); }); },
      std::nullopt);
  // A change takes a new revision, so a different one means the tables may have been held against
  // different states of the store. The result is dropped with the checks untouched, and Run makes
  // the comparison due again.
  if (lastRevision() != before) return false;
  size_t missing = 0, extra = 0, different = 0;
  for (const TableComparison& table : tables) {
    missing += table.Count("missing");
    extra += table.Count("extra");
    different += table.Count("different");
  }
  const auto drifted = static_cast<int64_t>(missing + extra + different);
  const std::string name = "n27 serve: scale " + scale.name;
  // Reported when the count changes, not at each comparison: 3 after 3 is silent, 5 after 3 is
  // reported, and 0 after 5 is reported once below. A first comparison that finds nothing says
  // nothing.
  if (drifted > 0 && checks.drifted != drifted)
    m_events(name + " drifted from the store: " + std::to_string(drifted) + " objects differ (" + std::to_string(missing) +
             " missing, " + std::to_string(extra) + " extra, " + std::to_string(different) +
             " different; n27 compare shows them)");
  if (drifted == 0 && checks.drifted.value_or(0) > 0) m_events(name + " holds what the store does again");
  checks.drifted = drifted;
  checks.comparedAt = UtcText(now);
  return true;
}

}  // namespace n27
