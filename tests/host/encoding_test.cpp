// Charset conversion between the host's UTF-8 texts and the scale's code pages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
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
