// The host's logger: one line per call to the chosen sink, levels, cut texts, log files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/scratch_folder.h"
#include "vxhost/logger.h"

namespace {

// Holds its texts as strings, so a line can still be compared after the sink call that delivered
// it has returned.
struct Captured {
  std::string source;
  int level;
  int catalog;
  std::string text;
  int code;
  bool operator==(const Captured&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print lines that fail to
// match.
void PrintTo(const Captured& line, std::ostream* out) {
  *out << "[" << line.level << "/" << line.catalog << "] " << line.source << ": " << line.text << " code " << line.code;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVXLogger::SetSink([this](const CVXLogLine& line) {
      m_lines.push_back({line.source, line.level, line.catalog, line.text, line.code});
    });
  }
  // Sink and level are static, so they outlive the test. The sink captures this fixture and must
  // go before the fixture is destroyed.
  void TearDown() override {
    CVXLogger::SetSink({});
    CVXLogger::SetMaxLevel(ELogLevel_Debug);
  }

  std::vector<Captured> m_lines;
};

}  // namespace

TEST_F(LoggerTest, OneLinePerCall) {
  CVXLogger::WriteLog("ScaleN27.CVXN27_Tare_STD", ELogLevel_Debug, ELogCatalogs_Conversion, "tare 7 converted");
  // This overload takes a code and a maximum length ahead of the format.
  CVXLogger::WriteLog("VXScaleN27.CScaleN27NewRT", ELogLevel_Debug, ELogCatalogs_PackageCheck, 0, 500, "crc %04X", 0x31C3u);
  EXPECT_THAT(m_lines, ::testing::ElementsAre(
                           Captured{"ScaleN27.CVXN27_Tare_STD", 5, 2, "tare 7 converted", 0},
                           Captured{"VXScaleN27.CScaleN27NewRT", 5, 4, "crc 31C3", 0}));
}

TEST_F(LoggerTest, FormattedTextIsCutToItsMaximumLength) {
  struct Case {
    int maxLength;
    const char* text;
  };
  // Length 3 keeps "rec"; 9 is the exact length and cuts nothing, so no place is lost to a
  // terminator. Zero and negative lengths mean no limit.
  for (const Case& c : {Case{3, "rec"}, Case{9, "record-42"}, Case{100, "record-42"}, Case{0, "record-42"}, Case{-1, "record-42"}}) {
    m_lines.clear();
    CVXLogger::WriteLog("src", ELogLevel_Error, ELogCatalogs_System, 17, c.maxLength, "%s-%d", "record", 42);
    EXPECT_THAT(m_lines, ::testing::ElementsAre(Captured{"src", 2, 1, c.text, 17})) << "max " << c.maxLength;
  }
}

TEST_F(LoggerTest, LinesAboveTheMaximumLevelAreDropped) {
  // Warning is 3, Info 4 and Debug 5: larger numbers are dropped, the maximum itself still passes.
  CVXLogger::SetMaxLevel(ELogLevel_Warning);
  CVXLogger::WriteLog("src", ELogLevel_Info, ELogCatalogs_System, "dropped");
  CVXLogger::WriteLog("src", ELogLevel_Debug, ELogCatalogs_System, 0, 0, "%s", "dropped");
  CVXLogger::WriteLog("src", ELogLevel_Warning, ELogCatalogs_System, "kept");
  EXPECT_THAT(m_lines, ::testing::ElementsAre(Captured{"src", 3, 1, "kept", 0}));
}

TEST_F(LoggerTest, FileSinkAppendsLines) {
  ScratchFolder folder;
  const std::string path = folder / "n27.log";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // logger opens the file.
  std::ofstream(path) << "earlier\n";
  ASSERT_TRUE(CVXLogger::WriteToFile(path));
  CVXLogger::WriteLog("src", ELogLevel_Debug, ELogCatalogs_Conversion, "one");
  CVXLogger::WriteLog("src", ELogLevel_Info, ELogCatalogs_PackageCheck, 7, 0, "two");
  CVXLogger::SetSink({});  // closes the file
  std::ifstream in(path);
  // The line with code 0 ends at its text, while code 7 adds a suffix.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier\n[5/2] src: one\n[4/4] src: two (code 7)\n");
  EXPECT_FALSE(CVXLogger::WriteToFile(folder / "missing/n27.log"));
}
