// What every n27 subcommand shares: names in any case with the name meant for a near miss,
// the version, unknown subcommands named, the exit statuses in --help, results alone on
// stdout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/n27_run.h"

namespace {

using vxtest::RunN27;

TEST(N27Conventions, EditionAndTableNamesAreTakenInAnyCase) {
  const vxtest::N27Result exact = RunN27({"encode", "--edition", "Norvale", "--table", "Item", VX_SAMPLES_DIR "/items.json"});
  ASSERT_EQ(0, exact.status) << exact.err;
  const vxtest::N27Result anyCase = RunN27({"encode", "--edition", "NORVALE", "--table", "item", VX_SAMPLES_DIR "/items.json"});
  EXPECT_EQ(0, anyCase.status) << anyCase.err;
  EXPECT_EQ(exact.out, anyCase.out);
}

TEST(N27Conventions, NearMissesAreAnsweredWithTheNameMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"commands", "--edition", "Norvle"}, "unknown edition Norvle (did you mean Norvale?"},
      {{"encode", "--table", "Tera"}, "unknown table Tera (did you mean Tare?"},
      {{"encode", "--table", "Wholly"}, "unknown table Wholly (known: Delivery,"},
      {{"encdoe", "--table", "Item"}, "unknown subcommand encdoe (did you mean encode?"},
      {{"--plugin", VX_PLUGIN_PATH, "frobnicate"}, "unknown subcommand frobnicate (known:"},
  };
  for (const Case& c : cases) {
    const vxtest::N27Result run = RunN27(c.args, "[]");
    EXPECT_EQ(2, run.status) << c.message;
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
}

TEST(N27Conventions, VersionAndExitStatusesAreShown) {
  const vxtest::N27Result version = RunN27({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.out.rfind("n27 ", 0)) << version.out;
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"}, std::vector<std::string>{"check", "--help"}}) {
    const vxtest::N27Result run = RunN27(help);
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("3 the scale or the network failed; 130 cancelled")) << run.out;
  }
}

// The whole store session prints its findings on stderr and one summary line on stdout;
// --quiet leaves stderr to errors, of which a session that holds has none.
TEST(N27Conventions, TheDemoPrintsOneSummaryLineAndQuietLeavesNothingElse) {
  const vxtest::N27Result run = RunN27({"--quiet", "demo", "--samples", VX_SAMPLES_DIR});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  EXPECT_EQ("", run.err);
  const std::vector<nlohmann::json> lines = run.Lines();
  ASSERT_EQ(1u, lines.size()) << run.out;
  EXPECT_EQ(true, lines[0]["summary"]["ok"]);
  EXPECT_EQ(6u, lines[0]["summary"]["steps"].size());  // as many as main.cpp lists
}

}  // namespace
