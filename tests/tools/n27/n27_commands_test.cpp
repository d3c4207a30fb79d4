// The n27 program's scale subcommands against the simulator, as an integrator runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/exchange_fixture.h"
#include "n27/cli.h"
#include "driver/scale_session.h"
#include "support/n27_run.h"
#include "vxhost/file_path.h"

namespace vxtest {
namespace {

struct Outcome {
  int status;
  std::string output;  // stdout, then stderr
  std::string out;
  // The summary line that ends stdout; every line before it must be JSON too.
  nlohmann::json Summary() const {
    const std::vector<nlohmann::json> lines = N27Result{status, out, ""}.Lines();
    return lines.empty() ? nlohmann::json() : lines.back().value("summary", nlohmann::json());
  }
};

class N27CommandsTest : public ExchangeTest {
 protected:
  std::vector<std::string> Options(const std::string& address) const {
    return {"--scale", address, "--work", scratch.Path().string(), "--timeout", "1000"};
  }
  Outcome Run(std::vector<std::string> args) {
    for (const std::string& option : Options("127.0.0.1:" + std::to_string(simulator.Port()))) args.push_back(option);
    const N27Result run = RunN27(args);
    return {run.status, run.out + run.err, run.out};
  }
};

TEST_F(N27CommandsTest, BackupRestoreAndClock) {
  Outcome backup = Run({"backup", "--task", "bench", "--device", "N27-9"});
  ASSERT_EQ(0, backup.status) << backup.output;
  const std::filesystem::path image = scratch.Path() / "Data/bench/Output/N27-9.Bram";
  std::ifstream in(image, std::ios::binary);
  EXPECT_EQ(simulator.Memory(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  EXPECT_NE(std::string::npos, backup.output.find("backup: finished")) << backup.output;
  // With '/' between its parts on every platform.
  EXPECT_EQ(vxhost::PathText(std::filesystem::absolute(image)), backup.Summary()["file"]) << backup.out;
  EXPECT_EQ(simulator.Memory().size(), backup.Summary()["bytes"]);

  Outcome restore = Run({"restore", "--file", image.string()});
  EXPECT_EQ(0, restore.status) << restore.output;
  EXPECT_NE(std::string::npos, restore.output.find("100%")) << restore.output;
  EXPECT_EQ(8, restore.Summary()["blocks"]) << restore.out;

  const Outcome set = Run({"clock", "set", "--time", "2029-06-30T23:59:00"});
  EXPECT_EQ(0, set.status) << set.output;
  EXPECT_EQ("2029-06-30T23:59:00", set.Summary()["clock"]) << set.out;
  Outcome clock = Run({"clock", "get"});
  EXPECT_EQ(0, clock.status) << clock.output;
  EXPECT_EQ("2029-06-30T23:5", clock.Summary()["clock"].get<std::string>().substr(0, 15)) << clock.out;
}

// The scale's clock keeps whole seconds of the years 2000 to 2099; ISO 8601 with its T, or a
// blank in its place.
TEST(ClockTimes, IsoTimesAreTakenAndPrinted) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"2024-02-29T10:00:00", true},  {"2024-02-29 10:00:00", true},  {"2099-12-31T23:59:59", true},
      {"2023-02-29T10:00:00", false}, {"2024-02-29T24:00:00", false}, {"1999-12-31T23:59:59", false},
      {"2024-02-2910:00:00", false},  {"+024-02-29T10:00:00", false}, {"2024-02-29T10:00:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.taken) {
      EXPECT_THROW(n27::ParseClockTime(c.text, "--time"), n27::InputError);
      continue;
    }
    std::string iso = c.text;
    iso[10] = 'T';
    EXPECT_EQ(iso, n27::IsoTime(n27::ParseClockTime(c.text, "--time")));
  }
}

TEST_F(N27CommandsTest, PasswordsDeleteShowsCountsButNoPassword) {
  const std::string file = scratch / "passwords.json";
  std::ofstream(file) << R"([{"Type": 2, "Password": "271828"}, {"Type": 6, "Password": "314159"}, {"Type": 1}])";
  const std::string trace = scratch / "passwords.trace";
  Outcome outcome = Run({"passwords", "delete", "--file", file, "--trace", trace});
  EXPECT_EQ(1, outcome.status) << outcome.output;  // the entry of type 1 was not deleted
  EXPECT_EQ(nlohmann::json::parse(R"({"op":"passwords delete","passwords":3,"deleted":2,"failed":1})"), outcome.Summary()) << outcome.out;
  const std::string traced = Slurp(trace);
  EXPECT_NE(std::string::npos, traced.find("\"table\":800")) << traced;
  for (const std::string& text : {outcome.output, traced}) {
    EXPECT_EQ(std::string::npos, text.find("271828")) << text;
    EXPECT_EQ(std::string::npos, text.find("323731383238")) << text;  // "271828" in hex
    EXPECT_EQ(std::string::npos, text.find("314159")) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "Data/passwords/Input/Password.xml"));
}

// A command that cannot reach its scale has nothing to write, and leaves nothing on disk:
// no working folder, task folder, task input or trace.
TEST_F(N27CommandsTest, AFailedConnectLeavesNothingOnDisk) {
  const std::string passwords = scratch / "passwords.json";
  std::ofstream(passwords) << R"([{"Type": 2, "Password": "271828"}])";
  const std::string image = scratch / "image.Bram";
  std::ofstream(image) << "memory";
  const std::filesystem::path fresh = scratch.Path() / "fresh";
  const std::vector<std::vector<std::string>> commands = {
      {"backup", "--task", "t"}, {"restore", "--file", image}, {"clock", "get"}, {"clock", "set"}, {"passwords", "delete", "--file", passwords}};
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args.front());
    for (const std::string& option : {std::string("--scale"), std::string("127.0.0.1:1"), std::string("--work"), (fresh / "work").string(),
                                      std::string("--trace"), (fresh / "trace").string()})
      args.push_back(option);
    const N27Result run = RunN27(args);
    EXPECT_EQ(3, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("cannot connect to the scale at 127.0.0.1:1")) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(std::filesystem::exists(fresh / "work"));
  }
  // A working folder that was there stays; only the task folders go.
  std::filesystem::create_directories(fresh);
  EXPECT_EQ(3, RunN27({"backup", "--task", "t", "--scale", "127.0.0.1:1", "--work", fresh.string()}).status);
  EXPECT_TRUE(std::filesystem::is_empty(fresh));
}

// Ctrl-C while the scale is slow to answer the second block: the backup stops before the
// next attempt, says what was done, leaves no partial file and no task result, exits 130.
TEST_F(N27CommandsTest, SigintStopsABackupAndRemovesItsPartialFile) {
  simulator.InjectFault(2, n27::Fault::DelayReply);
  std::vector<std::string> args = {"backup", "--task", "cancelled"};
  for (const std::string& option : Options("127.0.0.1:" + std::to_string(simulator.Port()))) args.push_back(option);
  const N27Result run = InterruptedN27(args, [&](const std::string&) { return simulator.Requests().size() >= 2; });
  EXPECT_EQ(130, run.status) << run.out;
  EXPECT_NE(std::string::npos,
            run.out.find("n27: cancelled: backup stopped: 1 blocks received; the partial backup file was removed and no task result written"))
      << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("{\"summary\"")) << run.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "Data/cancelled/Output/Scale.Bram"));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "Data/cancelled/Output/Bram.xml"));
  EXPECT_EQ(2u, simulator.Requests().size());
}

// Only a read has an end: a write or delete answered with the end-of-data status did not
// happen, and the failure says so.
TEST_F(N27CommandsTest, EndOfDataStatusToAWriteOrDeleteIsAReportedFailure) {
  const std::string file = scratch / "passwords.json";
  std::ofstream(file) << R"([{"Type": 2, "Password": "271828"}])";
  simulator.InjectFault(1, n27::Fault::Status4000);
  Outcome outcome = Run({"passwords", "delete", "--file", file});
  EXPECT_NE(0, outcome.status);
  EXPECT_NE(std::string::npos, outcome.output.find("passwords delete failed: Receive Data Error, status = 16384")) << outcome.output;
  simulator.InjectFault(2, n27::Fault::Status4000);
  outcome = Run({"clock", "set", "--time", "2029-06-30 23:59:00"});
  EXPECT_NE(0, outcome.status);
  EXPECT_NE(std::string::npos, outcome.output.find("clock set failed: Receive Data Error, status = 16384")) << outcome.output;
}

// A clock read answered with the end-of-data status brings no clock: the scale failed, the
// user's input was fine.
TEST_F(N27CommandsTest, AClockReadAnsweredWithEndOfDataIsAScaleFailure) {
  simulator.InjectFault(1, n27::Fault::Status4000);
  const Outcome outcome = Run({"clock", "get"});
  EXPECT_EQ(3, outcome.status) << outcome.output;
  EXPECT_NE(std::string::npos, outcome.output.find("clock get: the scale sent no clock record")) << outcome.output;
}

TEST_F(N27CommandsTest, FailuresPrintTheReportAndItsCode) {
  simulator.InjectFault(1, n27::Fault::StatusB000);
  Outcome outcome = Run({"backup", "--task", "failing"});
  EXPECT_EQ(3, outcome.status);
  EXPECT_NE(std::string::npos, outcome.output.find("backup failed: Receive Data Error (error code 19 (scale status class B))"))
      << outcome.output;
  outcome = Run({"restore", "--file", scratch / "missing.Bram"});
  EXPECT_EQ(2, outcome.status);
  EXPECT_NE(std::string::npos, outcome.output.find("missing.Bram")) << outcome.output;
}

// The plug-in appends every block to the backup file; n27 starts each backup without one, so
// a second backup is the memory once, and a failed one leaves neither image nor result.
TEST_F(N27CommandsTest, EveryBackupStartsFromNoFileAndAFailedOneLeavesNone) {
  const std::filesystem::path output = scratch.Path() / "Data/bench/Output";
  ASSERT_EQ(0, Run({"backup", "--task", "bench"}).status);
  const Outcome again = Run({"backup", "--task", "bench"});
  ASSERT_EQ(0, again.status) << again.output;
  EXPECT_EQ(simulator.Memory().size(), std::filesystem::file_size(output / "Scale.Bram"));
  EXPECT_EQ(4096, again.Summary()["bytes"]) << again.out;
  EXPECT_EQ(8, again.Summary()["blocks"]) << again.out;

  simulator.InjectFault(static_cast<int>(simulator.RequestCount()) + 3, n27::Fault::StatusE000);
  const Outcome failed = Run({"backup", "--task", "bench"});
  EXPECT_NE(0, failed.status);
  EXPECT_FALSE(std::filesystem::exists(output / "Scale.Bram"));
  EXPECT_FALSE(std::filesystem::exists(output / "Bram.xml"));
}

}  // namespace
}  // namespace vxtest
