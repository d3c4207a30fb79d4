// The scale subcommands with `--config F --scale NAME`: the scale's address, edition and
// scale object taken from the store's configuration, against the simulator; and the options
// that would say otherwise of the scale refused alongside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/hex.h"
#include "host/scratch_folder.h"
#include "vxhost/file_path.h"
#include "scale_sim/scale_sim.h"
#include "support/n27_run.h"

namespace vxtest {
namespace {

class ConfiguredScaleTest : public ::testing::Test {
 protected:
  ConfiguredScaleTest() {
    simulator.Start();
    // The Norvale scale and the odd one are the simulator; nothing listens for the one away.
    config = scratch / "store.toml";
    std::ofstream(config) << "[store]\nid = \"7\"\ndatabase = 'store.db'\n"
                             "[[scale]]\nname = \"deli\"\naddress = \"127.0.0.1:" + std::to_string(simulator.Port()) +
                                 "\"\nedition = \"Norvale\"\ncharset = \"GBK\"\nDeviceID = \"N27-41\"\nDecimalDigits = 3\n"
                                 "[[scale]]\nname = \"away\"\naddress = \"127.0.0.1:1\"\n"
                                 "[[scale]]\nname = \"odd\"\naddress = \"127.0.0.1:" + std::to_string(simulator.Port()) +
                                 "\"\nDeviceID = \"../odd\"\n";
    std::ofstream(scratch / "passwords.json") << R"([{"Type": 2, "Password": "271828"}])";
    std::ofstream(scratch / "items.json") << Slurp(std::string(VX_SAMPLES_DIR) + "/items.json");
  }

  N27Result Run(std::vector<std::string> args, const std::string& scale = "deli") {
    for (const std::string& option : {std::string("--config"), config, std::string("--scale"), scale, std::string("--timeout"),
                                      std::string("1000")})
      args.push_back(option);
    return RunN27(args);
  }
  static nlohmann::json Summary(const N27Result& run) {
    return run.Lines().empty() ? nlohmann::json() : run.Lines().back()["summary"];
  }

  n27::ScaleSimulator simulator{{"127.0.0.1", 0, n27::PatternMemory(2048), 2000}};
  ScratchFolder scratch;
  std::string config;
};

TEST_F(ConfiguredScaleTest, EverySubcommandTalksToTheNamedScaleAsItsStoreDescribesIt) {
  const std::string work = scratch / "work";
  struct Case {
    std::vector<std::string> args;
    const char* key;  // of the summary
    nlohmann::json value;
  };
  const Case cases[] = {
      {{"clock", "set", "--time", "2031-05-06T07:08:09", "--work", work}, "op", "clock set"},
      {{"clock", "get", "--work", work}, "op", "clock get"},
      {{"passwords", "delete", "--file", scratch / "passwords.json", "--work", work}, "deleted", 1},
      // The backup file is named after the scale object's DeviceID in the file.
      {{"backup", "--task", "nightly", "--work", work},
       "file",
       vxhost::PathText(std::filesystem::absolute(vxhost::FilePath(work + "/Data/nightly/Output/N27-41.Bram")))},
      {{"restore", "--file", work + "/Data/nightly/Output/N27-41.Bram", "--work", work}, "blocks", 4},
      {{"transfer", "--table", "Item", "--op", "write", scratch / "items.json"}, "op", "write"},
  };
  for (const Case& c : cases) {
    const N27Result run = Run(c.args);
    EXPECT_EQ(0, run.status) << c.args[0] << ": " << run.err;
    EXPECT_EQ(c.value, Summary(run)[c.key]) << c.args[0] << ": " << run.out;
  }
  EXPECT_EQ(n27::PatternMemory(2048), simulator.Memory());
  EXPECT_EQ(2031, simulator.Clock().wYear);

  // The items went as the records that the scale's edition, charset, decimal digits and scale
  // object make, which are not those of the standard edition's defaults.
  const auto encoded = [this](std::vector<std::string> options) {
    options.insert(options.begin(), {"encode", "--table", "Item"});
    options.push_back(scratch / "items.json");
    std::vector<std::string> records;
    for (const nlohmann::json& line : RunN27(options).Lines())
      for (const nlohmann::json& record : line["records"]) records.push_back(record.get<std::string>());
    return records;
  };
  const std::vector<std::string> asConfigured = encoded(
      {"--edition", "Norvale", "--charset", "GBK", "--decimal-digits", "3", "--scale", R"({"DeviceID":"N27-41","LocalStoreID":"7"})"});
  ASSERT_FALSE(asConfigured.empty());
  EXPECT_NE(encoded({}), asConfigured);
  std::vector<std::string> stored;
  for (const std::vector<uint8_t>& record : simulator.Records(207)) stored.push_back(n27::ToHex(record));
  EXPECT_EQ(asConfigured, stored);
}

TEST_F(ConfiguredScaleTest, WhatTheFileGivesIsNotGivenTwiceAndErrorsNameTheOptionAndTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string scale;
    int status;
    std::string error;
  };
  const std::string work = scratch / "work";
  const Case cases[] = {
      {{"clock", "get", "--work", work}, "dely", 2, "--scale dely: no such scale in " + config},
      {{"transfer", "--table", "Item", "--op", "read", "--edition", "Brisken"}, "deli", 2, "--edition: not with --config " + config},
      {{"transfer", "--table", "Item", "--op", "read", "--charset", "UTF-8"}, "deli", 2, "--charset: not with --config " + config},
      {{"transfer", "--table", "Item", "--op", "read", "--decimal-digits", "2"}, "deli", 2, "--decimal-digits: not with --config"},
      {{"backup", "--task", "t", "--device", "N27-9", "--work", work}, "deli", 2, "--device: not with --config " + config},
      // The device ID names the backup file: one that would lead out of the task folder is refused.
      {{"backup", "--task", "t", "--work", work}, "odd", 2, "--scale odd: its DeviceID in " + config},
      // The Norvale edition has no Delivery table: the edition is the file's.
      {{"transfer", "--table", "Delivery", "--op", "read"}, "deli", 2, "--table Delivery: the"},
      {{"clock", "get", "--work", work}, "away", 3, "127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    const N27Result run = Run(c.args, c.scale);
    EXPECT_EQ(c.status, run.status) << c.args[0] << " " << c.error << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
    EXPECT_EQ("", run.out) << c.error;
  }
  EXPECT_EQ(0u, simulator.RequestCount()) << "nothing reached the scale";
  EXPECT_FALSE(std::filesystem::exists(work)) << "nothing was left on disk";

  const N27Result missing = RunN27({"clock", "get", "--config", scratch / "none.toml", "--scale", "deli"});
  EXPECT_EQ(2, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find(scratch / "none.toml")) << missing.err;
}

}  // namespace
}  // namespace vxtest
