// n27 refuses input that cannot be what it is for before it does anything: one line on
// stderr naming the option or file and what is wrong, exit 2, nothing on stdout or disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/scratch_folder.h"
#include "n27/cli.h"
#include "driver/input_files.h"
#include "driver/json_input.h"
#include "support/n27_run.h"
#include "vxhost/contract.h"
#include "vxhost/file_path.h"

namespace {

using vxtest::RunN27;

const std::string kPackets = std::string(VX_SAMPLES_DIR) + "/rt/new_protocol.hex";
// Nothing listens there: every case below must be refused before a connection is tried.
const std::string kNoScale = "127.0.0.1:1";

TEST(N27Refusals, OptionsAndInputsThatCannotBeUsed) {
  ScratchFolder scratch;
  const std::string work = scratch / "work";
  const std::string folder = scratch / "a-folder";
  std::filesystem::create_directory(folder);
  // One element longer than n27 reads as one object; sparse: no disk is used.
  const std::string huge = scratch / "huge.json";
  std::ofstream(huge) << "[\"";
  std::filesystem::resize_file(huge, n27::kElementLimit + 2);
  const std::string empty = scratch / "empty.json";
  std::ofstream(empty).close();
  const std::string hugeImage = scratch / "huge.Bram";
  std::ofstream(hugeImage).close();
  std::filesystem::resize_file(hugeImage, vxhost::kMaxMemorySize + 1);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      // Editions and charsets are checked by every subcommand that takes them.
      {{"decode", "--edition", "norvle", kPackets}, "", "--edition: unknown edition norvle (did you mean Norvale?"},
      {{"decode", "--charset", "bogus", kPackets}, "", "--charset bogus"},
      {{"comm", "--edition", "bogus", "--hex", "00"}, "", "--edition: unknown edition bogus"},
      {{"comm", "--charset", "bogus", "--hex", "00"}, "", "--charset bogus"},
      // Inputs without bounds, and folders given as files.
      {{"encode", "--table", "Item", folder}, "", folder + ": is a folder"},
      {{"decode", folder}, "", folder + ": is a folder"},
      {{"decode-records", "--table", "Item", folder}, "", folder + ": is a folder"},
      {{"encode", "--table", "Item", huge}, "", huge + ": an array element larger than 16777216 bytes"},
      {{"check", "--table", "Item", empty}, "", empty + ": empty input"},
      {{"check", "--table", "Item", folder}, "", folder + ": is a folder"},
      {{"passwords", "delete", "--file", folder, "--scale", kNoScale, "--work", work}, "", folder + ": is a folder"},
      {{"restore", "--file", folder, "--scale", kNoScale, "--work", work},
       "",
       "--file " + vxhost::PathText(vxhost::FilePath(folder)) + ": is a folder"},
      {{"restore", "--file", hugeImage, "--scale", kNoScale, "--work", work}, "", "4294705153 bytes, more than the 4294705152"},
#if !defined(_WIN32)
      {{"scale-sim", "--memory", "/dev/zero"}, "", "--memory /dev/zero: not a regular file"},
#endif
      {{"scale-sim", "--memory", folder}, "", "is a folder"},
      {{"scale-sim", "--memory-size", "1000000000000000"}, "", "--memory-size 1000000000000000 bytes, more than"},
      {{"scale-sim", "--memory-size", "-1"}, "", "--memory-size: -1 is negative"},
      // Refusals in the form of every other: what and where.
      {{"encode", "--table", "Item"}, "[{\"PluNo\": 1e400}]", "stdin: a number out of range"},
      {{"encode", "--table", "Item", "--scale", "{\"Port\": 1e400}"}, "[]", "--scale: a number out of range"},
      {{"clock", "set", "--time", "2024-02-31 10:00:00", "--scale", kNoScale, "--work", work}, "", "--time 2024-02-31 10:00:00: no such date"},
      {{"clock", "get", "--timeout", "-1", "--scale", kNoScale, "--work", work}, "", "--timeout: Value -1 not in range"},
      {{"clock", "get", "--timeout", "0", "--scale", kNoScale, "--work", work}, "", "--timeout: Value 0 not in range"},
      {{"scale-sim", "--listen", "127.0.0.1"}, "", "--listen 127.0.0.1: expected ADDR:PORT"},
      {{"default", "--table", "Item", "--control", ""}, "", "--control: an empty text is not a number"},
      // Numbers outside the range their option states, one of each kind.
      {{"backup", "--task", "t", "--tries", "0", "--scale", kNoScale, "--work", work}, "", "--tries: Value 0 not in range 1 to 1000"},
      {{"clock", "get", "--timeout", "600001", "--scale", kNoScale, "--work", work}, "", "--timeout: Value 600001 not in range"},
      {{"scale-sim", "--delay", "-5"}, "", "--delay: Value -5 not in range 0 to 600000"},
      {{"encode", "--table", "Item", "--decimal-digits", "-3"}, "[]", "--decimal-digits: Value -3 not in range 0 to 9"},
      {{"decode", "--decimal-digits", "40", kPackets}, "", "--decimal-digits: Value 40 not in range 0 to 9"},
      {{"decode", "--use-store", "3", kPackets}, "", "--use-store: Value 3 not in range 0 to 2"},
      {{"encode", "--table", "Item", "--control", "8"}, "[]", "--control: Value 8 not in range 0 to 7"},
      {{"encode", "--table", "PresetDefinition", "--param", "256"}, "[]", "--param: Value 256 not in range 0 to 255"},
      {{"scale-sim", "--scale-number", "65536"}, "", "--scale-number: Value 65536 not in range 0 to 65535"},
      {{"scale-sim", "--scales", "0"}, "", "--scales: Value 0 not in range 1 to 1000"},
      // Task and device names become folder and file names under the working folder.
      {{"backup", "--task", "../../escape", "--scale", kNoScale, "--work", work}, "", "--task ../../escape: must be one plain name"},
      {{"backup", "--task", "t", "--device", "../d", "--scale", kNoScale, "--work", work}, "", "--device ../d: must be one plain name"},
      {{"restore", "--task", "a/b", "--file", kPackets, "--scale", kNoScale, "--work", work}, "", "--task a/b: must be one plain name"},
      {{"restore", "--task", "C:x", "--file", kPackets, "--scale", kNoScale, "--work", work}, "", "--task C:x: must be one plain name"},
      {{"backup", "--task", ".", "--scale", kNoScale, "--work", work}, "", "--task .: must be one plain name"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const vxtest::N27Result run = RunN27(c.args, c.input);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }
  // Nothing was made outside the working folder, and in it no task folder.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "escape"));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path().parent_path() / "escape"));
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "d.Bram"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(work) / "Data"));
}

// A source that never ends is refused at the limit instead of filling the memory.
TEST(N27Refusals, EndlessInputStopsAtTheLimit) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no endless device file to read";
#endif
  try {
    n27::ReadInput("/dev/zero", 1u << 20);
    FAIL() << "read /dev/zero to its end";
  } catch (const n27::InputError& e) {
    EXPECT_STREQ("/dev/zero: larger than 1048576 bytes, the most n27 reads as one input", e.what());
  }
  // Streamed inputs stop at the bound of one line or element.
  for (const char* subcommand : {"decode", "decode-records", "encode"}) {
    std::vector<std::string> args = {subcommand, "/dev/zero"};
    if (std::string(subcommand) != "decode") args.insert(args.begin() + 1, {"--table", "Item"});
    const vxtest::N27Result run = RunN27(args);
    EXPECT_EQ(2, run.status) << subcommand;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }
  EXPECT_NE(std::string::npos, RunN27({"decode", "/dev/zero"}).err.find("/dev/zero line 1: longer than 1048576 bytes"));
  ScratchFolder scratch;
  const std::string exact = scratch / "exact";
  std::ofstream(exact) << std::string(4096, 'x');
  EXPECT_EQ(4096u, n27::ReadInput(exact, 4096).size());
}

}  // namespace
