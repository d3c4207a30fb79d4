// The host's operating-system layer: texts, numbers, files, folders, clock, pauses, GUIDs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/scratch_folder.h"
#include "vxhost/os.h"

namespace {

// Compare promises only a sign, not a size, so results are reduced before they are checked: for -7
// the two tests give 0 - 1 = -1, for 0 they give 0 - 0.
int Sign(int value) { return (value > 0) - (value < 0); }

// Reads through the standard library rather than COsFile, so a fault in the class under test
// cannot hide itself. A file that does not open reads as an empty text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The iterator gives entries in no fixed order, so a check that expects several names must not
// rely on their order.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The pointer borrows from the text. With a literal, as in Bytes("tail"), the temporary string
// lives until the end of the full expression: long enough for the call, too short to store.
const auto* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

TEST(OsString, CompareOrdersNullFirstAndFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool caseSensitive;
    int sign;
  };
  // Null and the empty text are two different values, null being the smaller. In the last row 0xE4
  // counts as 228 and sorts after 'a' (97); as a signed char it would be -28 and sort before.
  const Case cases[] = {
      {nullptr, nullptr, true, 0},
      {nullptr, "", true, -1},
      {"", nullptr, false, 1},
      {"RTProcessData", "RTProcessData", true, 0},
      {"abc", "ABC", true, 1},
      {"abc", "ABC", false, 0},
      {"abc", "abd", false, -1},
      {"ab", "abc", true, -1},
      {"[", "{", false, -1},                   // differ by the case bit but are not letters
      {"\xC3\x84", "\xC3\xA4", false, -1},     // non-ASCII letters keep their case
      {"\xE4", "a", true, 1},                  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(COsString::Compare(c.a, c.b, c.caseSensitive)), c.sign)
        << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null") << " caseSensitive " << c.caseSensitive;
  }
}

TEST(OsString, CopyHandsOutAnOwnedTextOrNull) {
  char* copy = nullptr;
  const char* text = "Käse";
  // The result counts bytes without the terminator: K, two for the ä in UTF-8, s and e make 5.
  ASSERT_EQ(COsString::Copy(text, &copy), 5);
  std::unique_ptr<char[]> owned(copy);
  EXPECT_STREQ(copy, text);
  EXPECT_NE(copy, text);

  // Starting from a pointer that is not null shows that the failing call itself sets it to null.
  char sentinel = 0;
  copy = &sentinel;
  EXPECT_EQ(COsString::Copy(nullptr, &copy), -1);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(COsString::Copy(text, nullptr), -1);
}

TEST(OsConverter, StringToInt32AcceptsOnlyAWholeSignedDecimalWithinRange) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // The limits are tried on both sides. -2147483648 has to be read although its digits alone do
  // not fit a positive int32_t, while 2147483648 is one too many.
  const Case cases[] = {
      {"42", 42},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"007", 7},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {nullptr, std::nullopt},
  };
  // No case has this value, so one comparison covers both outcomes: a parsed text must store its
  // number, and a refused one must leave the caller's variable alone.
  constexpr int32_t kUntouched = 9999;
  for (const Case& c : cases) {
    int32_t value = kUntouched;
    EXPECT_EQ(COsConverter::StringToInt32(c.text, &value), c.value.has_value()) << (c.text ? c.text : "null");
    EXPECT_EQ(value, c.value.value_or(kUntouched)) << (c.text ? c.text : "null");
  }
}

TEST(OsConverter, Int32ToStringGivesPlainDecimalThatReadsBack) {
  // The minimum is the awkward value: it has no positive counterpart in int32_t, so its digits
  // cannot be had by simply negating it first.
  for (const int32_t value : {0, 42, -5, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    const std::string text = COsConverter::Int32ToString(value);
    int32_t back = 0;
    EXPECT_TRUE(COsConverter::StringToInt32(text.c_str(), &back)) << text;
    EXPECT_EQ(back, value) << text;
  }
  // The round trip alone would accept padded digits, since "007" reads as 7. The literal pins the
  // plain form.
  EXPECT_EQ(COsConverter::Int32ToString(-5), "-5");
}

class OsFileTest : public ::testing::Test {
 protected:
  // The length comes from the string, not from a terminator, so zero bytes inside the data are
  // written too.
  int Write(const std::string& path, const char* mode, const std::string& data, int64_t* written = nullptr) {
    return COsFile::Write(path.c_str(), mode, Bytes(data), static_cast<int64_t>(data.size()), written);
  }

  ScratchFolder m_folder;
};

TEST_F(OsFileTest, WriteThenReadGivesTheBytesBack) {
  const std::string path = m_folder / "Output.xml";
  // Line ends too come back as they went in: no platform translates them.
  const std::string data("rec\0ord\xFF\n\r\n", 11);
  int64_t written = -1;
  ASSERT_EQ(Write(path, "wb", data, &written), 0);
  EXPECT_EQ(written, 11);

  unsigned char* buffer = nullptr;
  int64_t size = -1;
  ASSERT_EQ(COsFile::Read(path.c_str(), "rb", &buffer, &size), 0);
  std::unique_ptr<unsigned char[]> owned(buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(size)), data);
  EXPECT_THAT(Listing(m_folder.Path()), ::testing::ElementsAre("Output.xml"));  // no temporary left behind
}

TEST_F(OsFileTest, WriteReplacesAndAppendExtends) {
  const std::string path = m_folder / "scale.Bram";
  ASSERT_EQ(Write(path, "wb", "old contents"), 0);
  // The second text is shorter on purpose: overwriting without dropping the old bytes would leave
  // "new contents".
  ASSERT_EQ(Write(path, "wb", "new"), 0);
  ASSERT_EQ(Write(path, "ab", "+more"), 0);
  EXPECT_EQ(Slurp(path), "new+more");
}

// An appending writer's pieces are gathered into large writes: small ones, one that crosses
// what is gathered and one larger than all of it reach the file whole and in order once it is
// closed.
TEST_F(OsFileTest, AppendedPiecesReachTheFileInOrderOnceItIsClosed) {
  const std::string path = m_folder / "scale.Bram";
  std::string expected;
  {
    COsFile file;
    ASSERT_EQ(file.Open(path.c_str(), "ab+"), 0);
    for (const size_t size : {size_t{512}, size_t{512}, size_t{65000}, size_t{300}, size_t{200000}, size_t{7}}) {
      std::string piece(size, '\0');
      // Each letter follows from its offset in the whole file, not in the piece: the second piece
      // starts at 512, and 512 % 23 = 6 gives 'g'. Pieces swapped, lost or written twice therefore
      // change the result.
      for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (expected.size() + i) % 23);
      int64_t written = -1;
      ASSERT_EQ(file.Append(Bytes(piece), static_cast<int64_t>(size), &written), 0) << size;
      // A piece counts as written once it is accepted, even if it is only gathered so far, so this
      // number does not tell that the bytes are in the file.
      EXPECT_EQ(written, static_cast<int64_t>(size));
      expected += piece;
    }
    // Errors of the last gathered bytes surface here. The destructor writes them too but has no
    // result to give, so a caller who must know has to call Close.
    EXPECT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(Slurp(path), expected);
  {
    COsFile file;  // closed by its destructor
    ASSERT_EQ(file.Open(path.c_str(), "ab"), 0);
    ASSERT_EQ(file.Append(Bytes("tail"), 4, nullptr), 0);
  }
  EXPECT_EQ(Slurp(path), expected + "tail");
}

// A file that takes no bytes fails at the first piece; one that stops taking them later
// fails at the write of what was gathered, when it is full or at the latest on Close.
TEST_F(OsFileTest, AFileThatCannotKeepItsPiecesFailsAtTheFirstOrOnTheWriteOfTheGathered) {
  const std::string path = m_folder / "scale.Bram";
  {
    COsFile file;
    ASSERT_EQ(file.Open(path.c_str(), "ab"), 0);
    // The first piece after Open goes to the file at once, which is how a file that takes nothing
    // is noticed early.
    ASSERT_EQ(file.Append(Bytes("first"), 5, nullptr), 0);
    ASSERT_EQ(file.Append(Bytes("gathered"), 8, nullptr), 0);
    EXPECT_EQ(Slurp(path), "first");  // the second waits for more, or for the Close
    EXPECT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(Slurp(path), "firstgathered");
#if defined(_WIN32)
  GTEST_SKIP() << "no device on Windows refuses every write as /dev/full does";
#else
  COsFile file;
  // Linux lets this device be opened but fails each write to it as if the disk were full.
  ASSERT_EQ(file.Open("/dev/full", "ab"), 0);
  int64_t written = -1;
  EXPECT_LT(file.Append(Bytes("block"), 5, &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(file.Append(Bytes("block"), 5, nullptr), 0);  // gathered
  // Close reports the failed write and still closes, which is why the same object can be opened
  // again below.
  EXPECT_LT(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(file.Open("/dev/full", "ab"), 0);
  EXPECT_LT(file.Append(Bytes("block"), 5, nullptr), 0);
  // At 131072 bytes the piece is more than is ever gathered, so Append itself has to write and
  // report the failure instead of leaving it to Close.
  const std::string large(128 * 1024, 'x');
  EXPECT_LT(file.Append(Bytes(large), static_cast<int64_t>(large.size()), nullptr), 0);
#endif
}

TEST_F(OsFileTest, ReplacingKeepsTheFilesPermissions) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows files have no POSIX permission bits; a replaced file takes its folder's access rules";
#else
  const std::string path = m_folder / "task.xml";
  ASSERT_EQ(Write(path, "wb", "first"), 0);
  // Replacing goes through a temporary that is renamed over the target, so the old mode survives
  // only if it is carried over. The mask 07777 below drops the file type bits that stat reports
  // along with the permissions.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(Write(path, "wb", "second"), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
}

// A file of secrets is its owner's alone from its first byte on, whatever the umask and
// whatever the file it replaces allowed.
TEST_F(OsFileTest, AnOwnerOnlyFileIsNobodyElses) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows files have no POSIX permission bits; a replaced file takes its folder's access rules";
#else
  const std::string fresh = m_folder / "Password.xml", replaced = m_folder / "old.xml";
  // Write keeps the mode of the file it replaces, so this one would stay readable to others at
  // 0644. WriteOwnerOnly must narrow it to 0600.
  ASSERT_EQ(Write(replaced, "wb", "before"), 0);
  ASSERT_EQ(chmod(replaced.c_str(), 0644), 0);
  // With nothing masked out, 0600 can only come from the call itself and not from a strict umask
  // of whoever runs the test.
  const mode_t umaskBefore = umask(0);
  for (const std::string& path : {fresh, replaced}) {
    ASSERT_EQ(COsFile::WriteOwnerOnly(path.c_str(), Bytes("1234"), 4, nullptr), 0) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(Slurp(path), "1234") << path;
  }
  umask(umaskBefore);
#endif
}

TEST_F(OsFileTest, FailedWriteLeavesNothingBehind) {
  // A folder in the target's place lets the temporary be written but not renamed.
  const std::string path = m_folder / "blocked";
  ASSERT_EQ(COsDirectory::Create(path.c_str()), 0);
  int64_t written = -1;
  EXPECT_LT(Write(path, "wb", "records", &written), 0);
  // The count is about the target, not the temporary: nothing of the 7 bytes arrived under the
  // wanted name, so it is 0.
  EXPECT_EQ(written, 0);
  EXPECT_THAT(Listing(m_folder.Path()), ::testing::ElementsAre("blocked"));

  // Write does not create missing parent folders; that is left to COsDirectory::Create.
  EXPECT_LT(Write(m_folder / "missing/file", "wb", "records"), 0);
  EXPECT_FALSE(COsFile::Exists((m_folder / "missing/file").c_str()));
}

TEST_F(OsFileTest, RefusesBadArgumentsWithoutTouchingTheFile) {
  const std::string path = m_folder / "kept";
  ASSERT_EQ(Write(path, "wb", "kept"), 0);
  const unsigned char byte = 0;
  EXPECT_LT(COsFile::Write(path.c_str(), "wb", &byte, -1, nullptr), 0);
  // Null data is refused only together with a size above zero. With size 0 it is accepted and
  // makes an empty file, which the directory test below uses.
  EXPECT_LT(COsFile::Write(path.c_str(), "wb", nullptr, 4, nullptr), 0);
  EXPECT_LT(COsFile::Write(path.c_str(), "rb", &byte, 1, nullptr), 0);

  unsigned char* buffer = nullptr;
  int64_t size = 0;
  EXPECT_LT(COsFile::Read(path.c_str(), "wb", &buffer, &size), 0);  // would truncate it
  EXPECT_EQ(buffer, nullptr);
  EXPECT_LT(COsFile::Read((m_folder / "absent").c_str(), "rb", &buffer, &size), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(Slurp(path), "kept");
}

TEST_F(OsFileTest, ExistsAndDelete) {
  const std::string path = m_folder / "Input";
  EXPECT_FALSE(COsFile::Exists(path.c_str()));
  ASSERT_EQ(Write(path, "wb", ""), 0);
  EXPECT_TRUE(COsFile::Exists(path.c_str()));
  EXPECT_FALSE(COsFile::Exists(m_folder.Path().string().c_str()));  // a folder is not a file
  EXPECT_EQ(COsFile::Delete(path.c_str()), 0);
  EXPECT_FALSE(COsFile::Exists(path.c_str()));
  // Deleting a file that is already gone is an error, unlike creating a folder that already
  // exists.
  EXPECT_LT(COsFile::Delete(path.c_str()), 0);
  EXPECT_FALSE(COsFile::Exists(nullptr));
}

TEST(OsDirectory, CreateMakesMissingParents) {
  ScratchFolder folder;
  const std::string nested = folder / "Data/task/Output";
  EXPECT_FALSE(COsDirectory::Exists(nested.c_str()));
  EXPECT_EQ(COsDirectory::Create(nested.c_str()), 0);
  EXPECT_TRUE(COsDirectory::Exists(nested.c_str()));
  EXPECT_EQ(COsDirectory::Create(nested.c_str()), 0);  // already there is fine

  // A file that holds the name is a failure for Create, not a case of "already there".
  const std::string file = folder / "file";
  ASSERT_EQ(COsFile::Write(file.c_str(), "wb", nullptr, 0, nullptr), 0);
  EXPECT_LT(COsDirectory::Create(file.c_str()), 0);
  EXPECT_FALSE(COsDirectory::Exists(file.c_str()));
}

TEST(OsDirectory, AbsolutePaths) {
  struct Case {
    const char* path;
    bool absolute;
  };
  struct Resolution {
    const char* path;
    std::string expected;
  };
#if defined(_WIN32)
  // On Windows a path without a drive, or with a drive but no root such as C:Data, still depends
  // on the current drive or folder, so neither counts as absolute.
  const Case cases[] = {{"C:\\Data", true}, {"C:/Data", true}, {"\\\\server\\share\\x", true}, {"/var/lib", false},
                        {"C:Data", false}, {"Data/x", false}, {"", false}, {nullptr, false}};
  const std::string separator = "\\";
  const Resolution rooted{"C:/srv/./n27", "C:\\srv\\n27"};
#else
  const Case cases[] = {{"/var/lib", true}, {"Data/x", false}, {"", false}, {nullptr, false}};
  const std::string separator = "/";
  const Resolution rooted{"/srv/./n27", "/srv/n27"};
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(COsDirectory::IsAbsolutePath(c.path), c.absolute) << (c.path ? c.path : "null");
  }

  const std::string cwd = std::filesystem::current_path().string();
  // The test creates none of these paths, so "." and ".." have to be resolved from the text,
  // without needing the files to exist.
  for (const Resolution& c : {Resolution{"Data/../Input/a.xml", cwd + separator + "Input" + separator + "a.xml"}, rooted}) {
    char* absolute = nullptr;
    const int length = COsDirectory::GetAbsolutePath(c.path, &absolute);
    std::unique_ptr<char[]> owned(absolute);
    ASSERT_NE(absolute, nullptr) << c.path;
    EXPECT_EQ(absolute, c.expected);
    EXPECT_EQ(length, static_cast<int>(c.expected.size()));
  }
  char* absolute = nullptr;
  // An empty path is refused rather than taken for the current folder.
  EXPECT_LT(COsDirectory::GetAbsolutePath("", &absolute), 0);
  EXPECT_EQ(absolute, nullptr);
}

TEST(OsSystemTime, DayOfWeekCountsFromSunday) {
  const _STSystemTime now = COsSystemTime::GetSystemTime();
  using namespace std::chrono;
  // The weekday is worked out from the date in the same reading, so neither the time zone nor
  // midnight passing can disturb the check. c_encoding gives 0 for Sunday to 6 for Saturday: 29
  // February 2024, a Thursday, gives 4.
  const year_month_day date{year(now.wYear), month(now.wMonth), day(now.wDay)};
  ASSERT_TRUE(date.ok());
  EXPECT_EQ(now.wDayOfWeek, weekday(sys_days(date)).c_encoding());
  EXPECT_LT(now.wHour, 24);
  EXPECT_LT(now.wMinute, 60);
  EXPECT_LT(now.wMilliseconds, 1000);
}

TEST(OsThread, SleepGoesThroughTheReplacedSleeper) {
  std::vector<uint32_t> pauses;
  COsThread::SetSleeper([&pauses](uint32_t milliseconds) { pauses.push_back(milliseconds); });
  COsThread::Sleep(1000);
  COsThread::Sleep(5);
  // The sleeper is shared by the whole process and refers to the local vector, so it must be taken
  // out before the vector goes. An empty function brings the real sleep back.
  COsThread::SetSleeper({});
  COsThread::Sleep(0);  // the real sleep again
  EXPECT_THAT(pauses, ::testing::ElementsAre(1000u, 5u));
}

TEST(OsGuid, FreshLowerCaseGuids) {
  // The pattern has to match the whole text, 32 digits and 4 hyphens, so braces, capitals or stray
  // characters fail.
  const std::string first = COsGuid::NewGuid();
  // std::regex, since GoogleTest's own regular expressions on Windows know no classes.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << first;
  EXPECT_NE(first, COsGuid::NewGuid());
}
