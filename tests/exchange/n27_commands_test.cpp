// The n27 program's scale subcommands against the simulator, as an integrator runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/exchange_fixture.h"
#include "support/n27_run.h"

namespace vxtest {
namespace {

struct Outcome {
  int status;
  std::string output;  // stdout, then stderr
};

class N27CommandsTest : public ExchangeTest {
 protected:
  Outcome Run(std::vector<std::string> args) {
    for (const std::string& option : {std::string("--scale"), "127.0.0.1:" + std::to_string(simulator.Port()), std::string("--work"),
                                      scratch.Path().string(), std::string("--timeout"), std::string("1000")})
      args.push_back(option);
    const N27Result run = RunN27(args);
    return {run.status, run.out + run.err};
  }
};

TEST_F(N27CommandsTest, BackupRestoreAndClock) {
  Outcome backup = Run({"backup", "--task", "bench", "--device", "N27-9"});
  ASSERT_EQ(0, backup.status) << backup.output;
  const std::filesystem::path image = scratch.Path() / "Data/bench/Output/N27-9.Bram";
  std::ifstream in(image, std::ios::binary);
  EXPECT_EQ(simulator.Memory(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  EXPECT_NE(std::string::npos, backup.output.find("backup: finished")) << backup.output;

  Outcome restore = Run({"restore", "--file", image.string()});
  EXPECT_EQ(0, restore.status) << restore.output;
  EXPECT_NE(std::string::npos, restore.output.find("100%")) << restore.output;

  EXPECT_EQ(0, Run({"clock", "set", "--time", "2029-06-30 23:59:00"}).status);
  Outcome clock = Run({"clock", "get"});
  EXPECT_EQ(0, clock.status) << clock.output;
  EXPECT_NE(std::string::npos, clock.output.find("scale clock: 2029-06-30 23:5")) << clock.output;
}

TEST_F(N27CommandsTest, PasswordsDeleteShowsCountsButNoPassword) {
  const std::string file = scratch / "passwords.json";
  std::ofstream(file) << R"([{"Type": 2, "Password": "271828"}, {"Type": 6, "Password": "314159"}, {"Type": 1}])";
  Outcome outcome = Run({"passwords", "delete", "--file", file});
  EXPECT_EQ(0, outcome.status) << outcome.output;
  EXPECT_NE(std::string::npos, outcome.output.find("2 of 3 passwords deleted")) << outcome.output;
  EXPECT_EQ(std::string::npos, outcome.output.find("271828"));
  EXPECT_EQ(std::string::npos, outcome.output.find("314159"));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "Data/passwords/Input/Password.xml"));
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
  EXPECT_NE(std::string::npos, again.output.find("Scale.Bram (4096 bytes, 8 blocks)")) << again.output;

  simulator.InjectFault(static_cast<int>(simulator.Requests().size()) + 3, n27::Fault::StatusE000);
  const Outcome failed = Run({"backup", "--task", "bench"});
  EXPECT_NE(0, failed.status);
  EXPECT_FALSE(std::filesystem::exists(output / "Scale.Bram"));
  EXPECT_FALSE(std::filesystem::exists(output / "Bram.xml"));
}

}  // namespace
}  // namespace vxtest
