// n27 --version, and the manual pages and bash completion n27 writes from its own option
// tables for the package.
#include <gtest/gtest.h>

#include <string>

#include "host/scratch_folder.h"
#include "support/n27_run.h"

namespace {

using vxtest::RunN27;
using vxtest::Slurp;

TEST(N27Version, NamesThePluginItWouldLoadAndTheLibrariesOneALine) {
  const vxtest::N27Result run = RunN27({"--version"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::vector<std::string> lines = run.TextLines();
  // Three lines for n27, its commit and its plug-in, then five for the libraries. The assertion
  // ends the test before a shorter output could be indexed past its end.
  ASSERT_EQ(8u, lines.size()) << run.out;
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the line begins with this text.
  EXPECT_EQ(0u, lines[0].rfind("n27 ", 0));
  EXPECT_EQ(0u, lines[1].rfind("commit ", 0));
  EXPECT_EQ(std::string("plug-in ") + VX_PLUGIN_PATH, lines[2]);
  const char* libraries[] = {"SQLite 3.", "nlohmann json 3.", "CLI11 2.", "pugixml 1.", "asio 1."};
  for (size_t i = 0; i < std::size(libraries); ++i) EXPECT_EQ(0u, lines[3 + i].rfind(libraries[i], 0)) << lines[3 + i];

  // The third argument names another plug-in. One that does not exist is reported in its own line
  // and leaves the rest of the version output in place.
  const vxtest::N27Result missing = RunN27({"--version"}, "", "no-such-plugin");
  EXPECT_EQ("plug-in no-such-plugin (not found)", missing.TextLines().at(2));
}

TEST(N27Manual, APagePerSubcommandWithItsOptionsAndACompletionThatKnowsThem) {
  ScratchFolder folder;
  // The test does not make the manual folder itself: n27 has to create it inside the scratch
  // folder.
  const vxtest::N27Result run = RunN27({"--write-manual", folder / "manual"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);

  const std::string main = Slurp(folder / "manual/n27.1");
  EXPECT_NE(std::string::npos, main.find(".TH N27 1")) << main;
  // In the page each hyphen of an option is escaped as a backslash and a hyphen, and the C++
  // literal doubles every backslash.
  EXPECT_NE(std::string::npos, main.find("\\fB\\-\\-plugin\\fR \\fITEXT\\fR"));
  EXPECT_NE(std::string::npos, main.find("see \\fBn27\\-backup\\fR(1)"));
  // The search uses the escaped spelling the page would have; with a plain hyphen it would find
  // nothing even if the option were listed.
  EXPECT_EQ(std::string::npos, main.find("write\\-manual")) << "the build's own option is not the user's";

  const std::string backup = Slurp(folder / "manual/n27-backup.1");
  // The line break inside the searched text ties the description to the line right after its
  // heading, so finding the words elsewhere on the page is not enough.
  EXPECT_NE(std::string::npos, backup.find(".SH NAME\nn27\\-backup \\- copy the scale's backup memory"));
  EXPECT_NE(std::string::npos, backup.find("\\fB\\-\\-scale\\fR \\fITEXT\\fR\nthe scale's ADDR:PORT, or with \\-\\-config its name in the "
                                           "store's configuration (required)"));
  EXPECT_NE(std::string::npos, backup.find(".SH \"EXIT STATUS\"\nExit status: 0"));
  const std::string clock = Slurp(folder / "manual/n27-clock.1");
  EXPECT_NE(std::string::npos, clock.find(".SS \"clock set\""));

  const std::string completion = Slurp(folder / "manual/n27.bash-completion");
  EXPECT_NE(std::string::npos, completion.find("complete -o default -F _n27 n27"));
  // Completion looks options up by the full name of the subcommand, here both words of clock get.
  EXPECT_NE(std::string::npos, completion.find("\"clock get\") options=\"--help -h --scale"));
  EXPECT_NE(std::string::npos, completion.find("subcommands=\"backup check clock"));
}

TEST(N27Manual, AFolderThatCannotBeMadeIsBadInput) {
  ScratchFolder folder;
  // A plain file stands where the parent folder should be, so making the folder fails whatever
  // rights the user running the test has.
  std::ofstream(folder / "file") << "not a folder";
  const vxtest::N27Result run = RunN27({"--write-manual", folder / "file/manual"});
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.err.find("cannot create the folder")) << run.err;
}

}  // namespace
