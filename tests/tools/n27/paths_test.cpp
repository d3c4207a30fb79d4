// Paths with letters of any script, as a store in Germany or China names its folders: the
// plug-in, the trace, the task folders and a store's database under such a folder, on every
// platform; every path n27 prints is UTF-8 with '/' between its parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/scratch_folder.h"
#include "scale_sim/scale_sim.h"
#include "support/n27_run.h"
#include "vxhost/file_path.h"

namespace vxtest {
namespace {

namespace fs = std::filesystem;
using vxhost::FilePath;
using vxhost::PathText;

// UTF-8 bytes written as escapes, so the source's encoding does not matter. The literal is split
// before the e because a hex escape takes every hex digit that follows: \x9Fe would be one escape
// too large for a char.
const char* const kFolderNames[] = {"Gr\xC3\xBC\xC3\x9F" "e", "\xE4\xB8\xAD\xE6\x96\x87"};  // Grüße, 中文

// Binary mode keeps carriage returns on Windows, which the trace check below looks for.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a fresh scratch folder holding one folder named by the parameter. scratch must
// stay declared before folder, whose initializer uses it.
class NonAsciiFolder : public ::testing::TestWithParam<const char*> {
 protected:
  NonAsciiFolder() : folder(scratch.Path() / FilePath(GetParam())) { fs::create_directories(folder); }
  std::string In(const char* name) const { return PathText(folder / name); }

  ScratchFolder scratch;
  fs::path folder;
};

TEST_P(NonAsciiFolder, PluginTraceAndTaskFoldersAreFoundThereAndPrintedAsGiven) {
  // The plug-in keeps its file name and only its folder changes, so loading it has to cope with
  // the letters in the path.
  const fs::path plugin = folder / FilePath(PathText(FilePath(VX_PLUGIN_PATH).filename()));
  fs::copy_file(FilePath(VX_PLUGIN_PATH), plugin);
  // Port 0 lets the system choose a free port, so Port() is read only after Start(). The 4096
  // bytes of memory are the size the backup file must have.
  n27::ScaleSimulator simulator{{"127.0.0.1", 0, std::vector<uint8_t>(4096, 0x5A), 2000}};
  simulator.Start();
  const N27Result run = RunN27({"backup", "--scale", "127.0.0.1:" + std::to_string(simulator.Port()), "--task", "t", "--work",
                                In("work"), "--trace", In("trace.jsonl")},
                               "", PathText(plugin));
  ASSERT_EQ(0, run.status) << run.err;
  // Without --device the image is named Scale.Bram.
  const fs::path backup = folder / "work" / "Data" / "t" / "Output" / "Scale.Bram";
  EXPECT_EQ(4096u, fs::file_size(backup));
  const nlohmann::json summary = run.Lines().back().at("summary");
  EXPECT_EQ(PathText(fs::absolute(backup)), summary.at("file").get<std::string>());
  EXPECT_EQ(std::string::npos, summary.at("file").get<std::string>().find('\\')) << summary;

  const std::string trace = Contents(folder / "trace.jsonl");
  EXPECT_NE(std::string::npos, trace.find("\"dir\":\"recv\"")) << trace;
  EXPECT_EQ(std::string::npos, trace.find('\r'));
}

TEST_P(NonAsciiFolder, AStoreKeepsItsDatabaseBesideItsConfiguration) {
  // The database path is relative, and the check below expects it beside store.toml, not in the
  // directory the test runs from. The unnamed stream closes at the end of the statement, so the
  // file is complete before n27 reads it.
  std::ofstream(folder / "store.toml", std::ios::binary) << "[store]\nid = \"0042\"\ndatabase = \"store.db\"\n\n"
                                                           "[[scale]]\nname = \"deli-1\"\naddress = \"127.0.0.1:1\"\nDeviceID = \"1\"\n";
  const std::string tares = std::string(VX_SAMPLES_DIR) + "/tares.json";
  const N27Result imported = RunN27({"import", "--config", In("store.toml"), "--table", "Tare", tares});
  ASSERT_EQ(0, imported.status) << imported.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "store.db"));
  const N27Result status = RunN27({"status", "--config", In("store.toml"), "--format", "json"});
  EXPECT_EQ(0, status.status) << status.err;
  EXPECT_NE(std::string::npos, status.out.find("deli-1")) << status.out;
}

// Test names may hold only ASCII letters, digits and underscores, so the folder names cannot
// serve. A third folder needs its own name here, as gtest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Scripts, NonAsciiFolder, ::testing::ValuesIn(kFolderNames),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.index == 0 ? "Latin" : "Han"; });

}  // namespace
}  // namespace vxtest
