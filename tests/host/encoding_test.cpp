// Charset conversion between the host's UTF-8 texts and the scale's code pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vxhost/os.h"

namespace {

char g_stale = 'x';  // stands for whatever the caller's pointer held before

// The result of one conversion: the text, or nothing when it failed as it should
// (negative result and a null output).
std::optional<std::string> Outcome(int result, char* out) {
  if (out == &g_stale) {
    ADD_FAILURE() << "the output pointer was not set";
    return std::nullopt;
  }
  std::unique_ptr<char[]> owned(out);
  if (result < 0) {
    EXPECT_EQ(out, nullptr);
    return std::nullopt;
  }
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return std::nullopt;
  EXPECT_EQ(out[result], '\0');
  return std::string(out, static_cast<size_t>(result));
}

std::optional<std::string> ToAnsi(const char* utf8, const char* charset) {
  char* out = &g_stale;
  const int result = COsEncoding::UTF8ToAnsi(utf8, charset, &out);
  return Outcome(result, out);
}

std::optional<std::string> ToUtf8(const char* text, const char* charset) {
  char* out = &g_stale;
  const int result = COsEncoding::AnsiToUTF8(text, charset, &out);
  return Outcome(result, out);
}

// The bytes sit in a buffer of exactly their size, so a read past the count is caught.
std::optional<std::string> ToUtf8Counted(const std::string& bytes, int count, const char* charset) {
  const std::vector<char> buffer(bytes.begin(), bytes.end());
  char* out = &g_stale;
  const int result = COsEncoding::AnsiToUTF8(buffer.data(), count, charset, &out);
  return Outcome(result, out);
}

}  // namespace

TEST(Encoding, RoundTripsThroughTheScaleCodePages) {
  struct Case {
    const char* charset;
    const char* utf8;
    const char* ansi;
  };
  const Case cases[] = {
      {"CP1252", "K\xC3\xA4se \xE2\x82\xAC", "K\xE4se \x80"},                          // "Käse €"
      {"GBK", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE7\xAD\xBE", "\xD6\xD0\xCE\xC4\xB1\xEA\xC7\xA9"},  // "中文标签"
      {"GBK", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToAnsi(c.utf8, c.charset), c.ansi) << c.charset;
    EXPECT_EQ(ToUtf8(c.ansi, c.charset), c.utf8) << c.charset;
  }
}

TEST(Encoding, InvalidOrIncompleteSequencesFailTheWholeText) {
  EXPECT_EQ(ToUtf8("\xD6\xD0\xFF", "GBK"), std::nullopt);      // 0xFF starts no GBK character
  EXPECT_EQ(ToUtf8("\xD6\xD0\xD6", "GBK"), std::nullopt);      // lead byte without its trail
  EXPECT_EQ(ToAnsi("K\xC3\x28se", "CP1252"), std::nullopt);    // broken UTF-8
  EXPECT_EQ(ToAnsi("K\xE4\xB8", "GBK"), std::nullopt);         // UTF-8 cut inside a character
  EXPECT_EQ(ToAnsi("\xE4\xB8\xAD", "CP1252"), std::nullopt);   // "中" has no CP1252 byte
  EXPECT_EQ(ToAnsi("abc", "NO-SUCH-CHARSET"), std::nullopt);
  EXPECT_EQ(ToUtf8("abc", "NO-SUCH-CHARSET"), std::nullopt);
  EXPECT_EQ(ToAnsi(nullptr, "CP1252"), std::nullopt);
  // A good text after a failed one converts cleanly: the failure left no state behind.
  EXPECT_EQ(ToUtf8("\xD6\xD0", "GBK"), "\xE4\xB8\xAD");
}

TEST(Encoding, CountedConversionStopsAtTheFirstZeroOrTheCount) {
  struct Case {
    std::string bytes;
    int count;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"\xD6\xD0\xCE\xC4", 2, "\xE4\xB8\xAD"},                   // the count ends the text
      {std::string("\xD6\xD0\0\xFF", 4), 4, "\xE4\xB8\xAD"},     // nothing after the zero is looked at
      {"\xD6\xD0\xCE\xC4", 0, ""},
      {"\xD6\xD0\xCE\xC4", 3, std::nullopt},                     // the count splits a character
      {std::string("\xD6\xD0\0", 3), -1, "\xE4\xB8\xAD"},        // no count: up to the zero
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8Counted(c.bytes, c.count, "GBK"), c.utf8) << "count " << c.count;
}

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) hex.append({kDigits[c >> 4], kDigits[c & 15]});
  return hex;
}

// One sequence of the charset: what it reads as in UTF-8 and what that writes back as, in
// hex, "-" for a refusal.
std::string SequenceLine(const std::string& bytes, const char* charset) {
  const std::optional<std::string> utf8 = ToUtf8Counted(bytes, static_cast<int>(bytes.size()), charset);
  const std::optional<std::string> back = utf8 ? ToAnsi(utf8->c_str(), charset) : std::nullopt;
  return Hex(bytes) + " " + (utf8 ? Hex(*utf8) : "-") + " " + (back ? Hex(*back) : "-") + "\n";
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;  // wraps, as FNV-1a means to
  return hash;
}

// A charset's table: a line per byte; for a double-byte charset then a line per lead byte with
// how many of its two-byte sequences convert and a hash of their lines, which keeps the
// table small and still names the lead byte where two tables differ.
std::string CharsetTable(const char* charset, bool doubleByte) {
  std::string table;
  for (int byte = 1; byte <= 0xFF; ++byte) table += SequenceLine(std::string(1, static_cast<char>(byte)), charset);
  if (!doubleByte) return table;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    std::string lines;
    int converted = 0;
    for (int trail = 0x30; trail <= 0xFE; ++trail) {
      const std::string line = SequenceLine({static_cast<char>(lead), static_cast<char>(trail)}, charset);
      converted += line.find(" - ") == std::string::npos && line.back() != '-' ? 1 : 0;
      lines += line;
    }
    char summary[64];
    std::snprintf(summary, sizeof summary, "%02x.. %d %016llx\n", lead, converted, static_cast<unsigned long long>(Fnv1a(lines)));
    table += summary;
  }
  return table;
}

}  // namespace

// Each charset converts every byte, and every two-byte sequence of a double-byte charset, to
// the same UTF-8 and back to the same bytes on every platform: both compare with the tables
// under tests/host/charsets. VX_WRITE_CHARSET_TABLES=<that folder> writes them anew instead.
TEST(Encoding, EveryCharsetReadsAndWritesEverySequenceAsItsTableSays) {
  const struct {
    const char* charset;
    bool doubleByte;
  } charsets[] = {
      {"CP1250", false},     {"CP1251", false},     {"CP1252", false}, {"CP1253", false},     {"CP1254", false},
      {"CP1255", false},     {"CP1256", false},     {"CP1257", false}, {"CP1258", false},     {"CP874", false},
      {"ISO-8859-1", false}, {"ISO-8859-2", false}, {"ISO-8859-5", false}, {"ISO-8859-15", false}, {"KOI8-R", false},
      {"IBM037", false},     {"ASCII", false},      {"CP932", true},   {"CP936", true},       {"CP949", true},
      {"CP950", true},
  };
  const char* writeTo = std::getenv("VX_WRITE_CHARSET_TABLES");
  for (const auto& c : charsets) {
    const std::string table = CharsetTable(c.charset, c.doubleByte);
    const std::string file = std::string(writeTo ? writeTo : VX_TESTS_DIR "/host/charsets") + "/" + c.charset + ".txt";
    if (writeTo != nullptr) {
      std::ofstream(file, std::ios::binary) << table;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file << ": no table";
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (expected == table) continue;
    std::istringstream got(table), want(expected);
    std::string differences;
    int shown = 0;
    std::string gotLine, wantLine;
    while (shown < 8 && std::getline(want, wantLine)) {
      if (!std::getline(got, gotLine)) gotLine = "nothing";
      if (gotLine == wantLine) continue;
      ++shown;
      differences += "\n  reads " + gotLine + ", the table says " + wantLine;
    }
    ADD_FAILURE() << c.charset << " differs from " << file << ":" << differences;
  }
}

// The aliases of a charset are the charset: Shift_JIS is code page 932 on every platform,
// whose 0x5C is the backslash; EUC-KR and GB2312 are the code pages that extend them.
TEST(Encoding, CharsetNamesMeanTheSameCharsetOnEveryPlatform) {
  const struct {
    const char* charset;
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"SHIFT_JIS", "\x5c\x5c", "\\\\"},
      {"shift_jis", "\x83\x5c", "\xE3\x82\xBD"},          // ソ, whose trail byte is 0x5C
      {"EUC-KR", "\x81\x41", "\xEA\xB0\x82"},             // 갂, beyond EUC-KR's own rows
      {"GB2312", "\x81\x40", "\xE4\xB8\x82"},             // 丂, beyond GB2312's own rows
      {"BIG5", "\xA4\xA4", "\xE4\xB8\xAD"},               // 中
      {"WINDOWS-1251", "\xC0", "\xD0\x90"},                 // А
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.ansi, c.charset), c.utf8) << c.charset;
    EXPECT_EQ(ToAnsi(c.utf8, c.charset), c.ansi) << c.charset;
  }
  EXPECT_TRUE(COsEncoding::IsCharset("koi8-r"));
  for (const char* refused : {"EUC-JP", "GB18030", "UTF-16", "LATIN1", ""}) {
    EXPECT_FALSE(COsEncoding::IsCharset(refused)) << refused;
    EXPECT_EQ(ToUtf8("a", refused), std::nullopt) << refused;
  }
  EXPECT_EQ(0u, COsEncoding::CharsetNames().find("UTF-8, UTF8, CP1250, WINDOWS-1250, "));
}
