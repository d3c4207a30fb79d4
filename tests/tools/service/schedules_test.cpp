// The service's scheduled jobs against simulated scales, timed by a clock the test moves: a
// clock further off than allowed set and one within it left, the day's backup when it is due
// and the generations kept, a failed backup leaving no file, and a scale changed behind the
// service's back found drifted from the store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/output.h"
#include "driver/scale_flows.h"
#include "driver/tables.h"
#include "host/scratch_folder.h"
#include "scale_sim/fleet.h"
#include "service/master_import.h"
#include "service/scale_sync.h"
#include "service/schedules.h"
#include "service/store_config.h"
#include "service/times.h"

namespace vxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using n27::ScheduledJob;
using n27::TimePoint;

// Drives n27::Schedules by hand: Take names the job due for a scale, Run does it, and the results
// are read back from the store, the event lines, the backup folder and the simulated scale. The
// fixture starts a fleet, writes a configuration with its ports and hands Schedules a clock that
// returns the member now, so a test makes a job due by adding to now. A fresh scale is offered its
// clock check first, then the day's backup, and the compare once its interval has passed.
std::vector<uint8_t> Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ten in the morning, local time, of the day the test runs.
TimePoint Morning() { return *n27::LocalMoment(std::chrono::system_clock::now(), "10:00"); }

TEST(BackupDue, OnceTodaysTimeHasComeUntilABackupEndedAfterIt) {
  const TimePoint morning = Morning();
  // Derived from morning, as the other moments are, so that the cases share one local day even if
  // midnight passes while they run.
  const TimePoint at230 = *n27::LocalMoment(morning, "02:30");
  const struct {
    const char* name;
    TimePoint now;
    std::optional<TimePoint> last;
    const char* backupAt;
    bool due;
  } cases[] = {
      {"before the time", *n27::LocalMoment(morning, "02:29"), std::nullopt, "02:30", false},
      {"at the time", at230, std::nullopt, "02:30", true},
      {"started later in the day, none yet", morning, std::nullopt, "02:30", true},
      {"started later in the day, yesterday's only", morning, *n27::LocalMoment(morning, "02:30", -1), "02:30", true},
      {"a backup earlier today, before the time", morning, *n27::LocalMoment(morning, "01:00"), "02:30", true},
      {"today's taken", morning, at230 + 5s, "02:30", false},
      {"before the time, yesterday's taken", *n27::LocalMoment(morning, "02:00"), *n27::LocalMoment(morning, "02:31", -1),
       "02:30", false},
      {"no time of day", morning, std::nullopt, "24:00", false},
  };
  // What counts is whether the last backup ended before today's time: with 02:30 set, one that
  // ended at 01:00 today still leaves the backup due, one at 02:30:05 does not. The text 24:00 is
  // no time of day and makes nothing due.
  for (const auto& c : cases) EXPECT_EQ(c.due, n27::BackupDue(c.now, c.backupAt, c.last)) << c.name;
}

// A byte that could split or redirect a path becomes % and two hex digits, and so does % itself,
// so that an escaped name cannot coincide with a plain one: 100% becomes 100%25. Dots stay beside
// other characters, but a name of one or two dots alone would mean a folder already there, so both
// forms are escaped.
TEST(BackupFolderName, EveryNameIsOneFolderInsideTheBackups) {
  const std::pair<const char*, const char*> cases[] = {
      {"deli-1", "deli-1"},
      {"Deli 1.b_2", "Deli 1.b_2"},
      {"K\xC3\xA4se", "K\xC3\xA4se"},
      {"../../etc", "..%2F..%2Fetc"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a\\b:c", "a%5Cb%3Ac"},
      {"100%", "100%25"},
      {"tab\there", "tab%09here"},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(folder, n27::BackupFolderName(name)) << name;
}

TEST(UtcText, ReadsBackWhatItWritesAndNothingElse) {
  const TimePoint moment = std::chrono::sys_days(std::chrono::year(2027) / 1 / 4) + 18h + 57min + 17s;
  EXPECT_EQ("2027-01-04T18:57:17Z", n27::UtcText(moment + 400ms));
  EXPECT_EQ(moment, n27::ParseUtcText("2027-01-04T18:57:17Z"));
  // Refused are a missing Z, a day February does not have, an hour of 24 and a space in place of
  // the T.
  for (const char* bad : {"2027-01-04T18:57:17", "2027-02-30T00:00:00Z", "2027-01-04T24:00:00Z", "2027-01-04 18:57:17Z", ""})
    EXPECT_FALSE(n27::ParseUtcText(bad)) << bad;
}

class SchedulesTest : public ::testing::Test {
 protected:
  static constexpr size_t kScales = 3;
  // Where each scale's clock starts, against the host's.
  static constexpr int64_t kClockOffsets[kScales] = {600, -400, 5};

  // The order matters: the scales' ports are known only once the fleet has started, the
  // configuration is written with them, and the store and Schedules are built from the
  // configuration read back.
  SchedulesTest() {
    n27::Globals().plugin = VX_PLUGIN_PATH;
    // Written before the fleet is made, so that a scale finds its clock offset in its state
    // folder: scale-1 starts 600 seconds ahead, scale-2 400 behind and scale-3 5 ahead.
    for (size_t k = 0; k < kScales; ++k) {
      fs::create_directories(folder.Path() / "state" / ("scale-" + std::to_string(k + 1)));
      std::ofstream(folder.Path() / "state" / ("scale-" + std::to_string(k + 1)) / "clock.json")
          << nlohmann::json{{"offsetSeconds", kClockOffsets[k]}}.dump();
    }
    n27::FleetOptions options;
    options.scales = kScales;
    options.memorySize = 1536;  // three blocks
    options.stateFolder = folder / "state";
    fleet = std::make_unique<n27::ScaleFleet>(options);
    fleet->Start();
    // The tests' time steps are chosen against these values: 61 s passes the compare interval of
    // 60, 3 s passes the longest retry wait of 2. No backup_at is given, so the tests count on the
    // default coming before ten in the morning.
    std::string text =
        "[store]\nid = \"7\"\nwork = 'work'\n[sync]\nretry_base_seconds = 1\nretry_cap_seconds = 2\n"
        "[schedules]\nclock_drift_seconds = 30\nbackup_generations = 2\ncompare_every_seconds = 60\n";
    for (size_t k = 0; k < kScales; ++k)
      text += "[[scale]]\nname = \"scale-" + std::to_string(k + 1) +
              "\"\naddress = \"127.0.0.1:" + std::to_string(fleet->Port(k)) + "\"\nDeviceID = \"" + std::to_string(k + 1) +
              "\"\ntables = [\"Item\", \"Tare\"]\n";
    std::ofstream(folder / "store.toml") << text;
    config = n27::ReadStoreConfig(folder / "store.toml");
    store = std::make_unique<n27::SharedMasterStore>(config.store.database);
    // Both callbacks reach into the fixture: event lines collect in events, and the clock reads
    // now at the time of the call, so a change to now takes effect without building Schedules
    // again.
    schedules = std::make_unique<n27::Schedules>(
        config, *store, [this](const std::string& line) { events.push_back(line); }, [this] { return now; });
  }
  ~SchedulesTest() override { fleet->Stop(); }

  n27::ScaleChecks Checks(size_t scale) {
    return store->With([&](n27::MasterStore& master) { return master.Checks(config.scales[scale].name); }).value();
  }
  void Run(ScheduledJob job, size_t scale) { schedules->Run(job, config.scales[scale], stop); }
  fs::path Backups(size_t scale) const { return folder.Path() / "work" / "backups" / config.scales[scale].name; }
  // Lists whatever is in the folder, not just backups. The directory is read in no fixed order,
  // hence the sort; a folder that does not exist makes the iterator throw.
  std::vector<std::string> BackupFiles(size_t scale) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Backups(scale)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Neither the clock nor the backup is due: at most the compare, which is run.
  bool OnlyCompareDue(size_t scale) {
    const std::optional<ScheduledJob> job = schedules->Take(config.scales[scale].name);
    if (job == ScheduledJob::Compare) Run(*job, scale);
    return !job || *job == ScheduledJob::Compare;
  }
  bool EventSays(const std::string& words) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
  }

  ScratchFolder folder;
  std::unique_ptr<n27::ScaleFleet> fleet;
  n27::StoreConfig config;
  std::unique_ptr<n27::SharedMasterStore> store;
  std::vector<std::string> events;
  TimePoint now = Morning();
  std::atomic<bool> stop{false};
  // Declared last and so destroyed first, while the store, events and now that it was given are
  // still there.
  std::unique_ptr<n27::Schedules> schedules;
};

TEST_F(SchedulesTest, AClockFurtherOffThanAllowedIsSetAndOneWithinItIsLeft) {
  for (size_t k = 0; k < kScales; ++k) {
    SCOPED_TRACE(config.scales[k].name);
    ASSERT_EQ(ScheduledJob::Clock, schedules->Take(config.scales[k].name)) << "the first check is due at once";
    Run(ScheduledJob::Clock, k);
    const n27::ScaleChecks checks = Checks(k);
    ASSERT_TRUE(checks.clockDriftSeconds);
    // The scale keeps whole seconds, and a second may turn between the two readings.
    EXPECT_NEAR(kClockOffsets[k], *checks.clockDriftSeconds, 2);
    // The time recorded comes from the test's clock, but the drift is measured against the host's
    // real one, so moving now does not change the drift.
    EXPECT_EQ(n27::UtcText(now), checks.clockCheckedAt);
    // With 30 seconds allowed, 600 and -400 are set and 5 is left.
    const bool set = kClockOffsets[k] > 30 || kClockOffsets[k] < -30;
    EXPECT_EQ(set, checks.clockSetAt.has_value());
    EXPECT_NEAR(set ? 0 : kClockOffsets[k], n27::ClockAhead(fleet->Scale(k).Clock()), 2);
    EXPECT_EQ(set, EventSays(config.scales[k].name + ": clock ")) << testing::PrintToString(events);
  }
  // The day's backup follows; the clock is checked again once the interval has passed.
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-1"));
  Run(ScheduledJob::Backup, 0);
  // Half an hour after the check it is not due again; 61 minutes after, it is.
  now += 30min;
  EXPECT_TRUE(OnlyCompareDue(0));
  now += 31min;
  EXPECT_EQ(ScheduledJob::Clock, schedules->Take("scale-1"));
  Run(ScheduledJob::Clock, 0);
}

TEST_F(SchedulesTest, TheDaysBackupRunsWhenDueAndTheNewestGenerationsAreKept) {
  // Put there before the first backup, to show that clearing old generations leaves alone a file
  // that is no backup.
  fs::create_directories(Backups(0));
  std::ofstream(Backups(0) / "notes.txt") << "the staff's own file";
  std::vector<std::string> stamps;
  for (int day = 0; day < 3; ++day, now += 24h) {
    SCOPED_TRACE(day);
    // A service started after the backup time takes the day's backup at once, after the clock.
    ASSERT_EQ(ScheduledJob::Clock, schedules->Take("scale-1"));
    Run(ScheduledJob::Clock, 0);
    ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-1"));
    Run(ScheduledJob::Backup, 0);
    EXPECT_TRUE(OnlyCompareDue(0)) << "nothing more due that day";
    const n27::ScaleChecks checks = Checks(0);
    ASSERT_TRUE(checks.lastBackupFile) << testing::PrintToString(events);
    EXPECT_EQ(n27::UtcText(now), checks.lastBackup);
    EXPECT_EQ(fleet->Scale(0).Memory(), Slurp(*checks.lastBackupFile));
    EXPECT_EQ(1536, checks.lastBackupBytes);
    EXPECT_FALSE(checks.lastBackupError);
    stamps.push_back(fs::path(*checks.lastBackupFile).filename().string());
  }
  // Three backups were taken and backup_generations is 2, so the first day's is gone. The
  // comparison relies on the file names sorting by day and ahead of notes.txt.
  EXPECT_EQ((std::vector<std::string>{stamps[1], stamps[2], "notes.txt"}), BackupFiles(0));
  // Each backup's task files went with it.
  EXPECT_FALSE(fs::exists(folder.Path() / "work" / "Data" / "backup" / "Output" / "Scale.Bram"));
}

TEST_F(SchedulesTest, AFailedBackupLeavesNoFileIsRecordedAndIsTriedAgainLater) {
  ASSERT_EQ(ScheduledJob::Clock, schedules->Take("scale-2"));
  Run(ScheduledJob::Clock, 1);
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-2"));
  Run(ScheduledJob::Backup, 1);
  const n27::ScaleChecks first = Checks(1);
  // Without a first good backup the comparisons after the failure would hold two empty values
  // against each other and prove nothing.
  ASSERT_TRUE(first.lastBackup);

  // The next day the scale refuses the read of its second block, the first one received.
  now += 24h;
  ASSERT_EQ(ScheduledJob::Clock, schedules->Take("scale-2"));
  Run(ScheduledJob::Clock, 1);
  // The fault is placed by request number, so it is set only after the clock job has made its own
  // requests. With 10 requests counted it falls on number 12: the first read passes, the second
  // fails.
  fleet->Scale(1).InjectFault(static_cast<int>(fleet->Scale(1).RequestCount()) + 2, n27::Fault::StatusE000);
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-2"));
  Run(ScheduledJob::Backup, 1);
  const n27::ScaleChecks failed = Checks(1);
  EXPECT_EQ(first.lastBackup, failed.lastBackup);
  EXPECT_EQ(first.lastBackupFile, failed.lastBackupFile);
  ASSERT_TRUE(failed.lastBackupError);
  EXPECT_NE(std::string::npos, failed.lastBackupError->find("backup failed")) << *failed.lastBackupError;
  EXPECT_EQ(n27::UtcText(now), failed.lastBackupFailedAt);
  EXPECT_EQ(std::vector<std::string>{fs::path(*first.lastBackupFile).filename().string()}, BackupFiles(1));
  EXPECT_FALSE(fs::exists(folder.Path() / "work" / "Data" / "backup" / "Output" / "Scale.Bram")) << "the part received is gone";
  EXPECT_TRUE(EventSays("scale-2: backup failed"));

  // Tried again after the sync's longest wait, and then the failure is behind it.
  EXPECT_TRUE(OnlyCompareDue(1));
  // retry_cap_seconds is 2, so 3 seconds outlast the wait whatever its length.
  now += 3s;
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-2"));
  Run(ScheduledJob::Backup, 1);
  const n27::ScaleChecks again = Checks(1);
  EXPECT_EQ(n27::UtcText(now), again.lastBackup);
  EXPECT_FALSE(again.lastBackupError);
  EXPECT_FALSE(again.lastBackupFailedAt);
  EXPECT_EQ(2u, BackupFiles(1).size());

  // A backup stopped with the service keeps nothing, is no failure, and is still due after.
  now += 24h;
  ASSERT_EQ(ScheduledJob::Clock, schedules->Take("scale-2"));
  Run(ScheduledJob::Clock, 1);
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-2"));
  // Set before the run, so the backup meets it already raised. The flag is shared by the fixture's
  // runs and must be lowered before the next one.
  stop = true;
  Run(ScheduledJob::Backup, 1);
  stop = false;
  EXPECT_EQ(again.lastBackup, Checks(1).lastBackup);
  EXPECT_FALSE(Checks(1).lastBackupError);
  EXPECT_EQ(2u, BackupFiles(1).size());
  EXPECT_TRUE(EventSays("scale-2: backup stopped with the service"));
  // Due again with now unmoved, where a failed backup has to wait first.
  EXPECT_EQ(ScheduledJob::Backup, schedules->Take("scale-2"));
  Run(ScheduledJob::Backup, 1);
}

TEST_F(SchedulesTest, AScaleChangedBehindTheServicesBackIsFoundDrifted) {
  const n27::ImportReport imported = n27::ImportMasterData(config, {.input = VX_SAMPLES_DIR});
  ASSERT_TRUE(imported.written);
  const std::atomic<bool> never{false};
  // Brings scale-3 in step with the imported data without Schedules; otherwise the first compare
  // would already find differences. Its stop flag is never raised.
  n27::SyncScale(config.scales[2], *store, never);
  ASSERT_EQ(ScheduledJob::Clock, schedules->Take("scale-3"));
  Run(ScheduledJob::Clock, 2);
  ASSERT_EQ(ScheduledJob::Backup, schedules->Take("scale-3"));
  Run(ScheduledJob::Backup, 2);
  EXPECT_FALSE(schedules->Take("scale-3")) << "the first compare waits its interval";
  now += 61s;
  ASSERT_EQ(ScheduledJob::Compare, schedules->Take("scale-3"));
  Run(ScheduledJob::Compare, 2);
  EXPECT_EQ(0, Checks(2).drifted);
  EXPECT_EQ(n27::UtcText(now), Checks(2).comparedAt);

  // An item written to the scale directly, under a PLU the store does not have.
  n27::TableOptions item;
  item.table = "Item";
  const int itemTable = n27::LoadedTable(item).command().CommandNo();
  std::vector<uint8_t> record = fleet->Scale(2).Records(itemTable).at(0);
  // Flips bits in the PLU, so the new record counts as an extra object and not as a changed one;
  // the item it was copied from stays as it was.
  record[0] ^= 0x5A;
  fleet->Scale(2).AddRecord(itemTable, record);
  now += 61s;
  ASSERT_EQ(ScheduledJob::Compare, schedules->Take("scale-3"));
  Run(ScheduledJob::Compare, 2);
  EXPECT_EQ(1, Checks(2).drifted);
  EXPECT_TRUE(EventSays("scale-3 drifted from the store: 1 objects differ (0 missing, 1 extra, 0 different"))
      << testing::PrintToString(events);
}

}  // namespace
}  // namespace vxtest
