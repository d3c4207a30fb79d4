// n27 fields, and the manual's key reference made from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/n27_run.h"

namespace {

using vxtest::RunN27;

// The path goes from the samples folder to the docs folder beside it, so the test reads, and on
// request rewrites, the manual's own page and not a copy in a build folder.
const std::string kReference = std::string(VX_SAMPLES_DIR) + "/../docs/n27-keys.md";

// The reference as it is written from `n27 fields`: a table of keys per host table.
std::string ReferenceOf(const vxtest::N27Result& run) {
  // The test compares the whole text with the file, so changing a word or a blank line here means
  // writing the reference again.
  std::string text =
      "# Keys of the host objects, per table\n\n"
      "Made from `n27 fields`, which lists them from the member lists the JSON form is written from.\n"
      "A key path `A[].B` is key `B` of an entry of list `A`; `A.B` is key `B` of child object `A`.\n";
  std::string table;
  // A heading is written whenever the table differs from that of the line before, so the keys of a
  // table have to be listed together; a table that came up again later would get a second heading.
  // The name starts empty, which gives the first line its heading.
  for (const nlohmann::json& line : run.Lines()) {
    if (line["table"] != table) {
      table = line["table"];
      text += "\n## " + table + "\n\n| Key | Type |\n|---|---|\n";
    }
    text += "| `" + line["key"].get<std::string>() + "` | " + line["type"].get<std::string>() + " |\n";
  }
  return text;
}

TEST(N27Fields, ListsTheKeysTheJsonFormTakes) {
  const vxtest::N27Result run = RunN27({"fields", "--table", "Delivery"});
  ASSERT_EQ(0, run.status) << run.err;
  // The lines are compared as text and not as parsed JSON, so the order of the keys and the lack
  // of spaces count too.
  const std::vector<std::string> expected = {R"({"table":"Delivery","key":"DeliveryID","type":"int32"})",
                                             R"({"table":"Delivery","key":"DeliveryName","type":"text"})"};
  EXPECT_EQ(expected, run.TextLines());
  EXPECT_EQ(2, RunN27({"fields", "--table", "NoSuchTable"}).status);
}

// The manual's reference is the program's own listing; N27_WRITE_KEY_REFERENCE=1 rewrites it.
TEST(N27Fields, ManualKeyReferenceIsCurrent) {
  const vxtest::N27Result run = RunN27({"fields"});
  ASSERT_EQ(0, run.status) << run.err;
  const std::string made = ReferenceOf(run);
  // Only the presence of the variable is checked, so setting it to 0 rewrites the file as well.
  // The temporary stream closes at the end of this statement, before the file is read back below;
  // a rewriting run therefore compares the new text.
  if (std::getenv("N27_WRITE_KEY_REFERENCE") != nullptr) std::ofstream(kReference) << made;
  std::ifstream file(kReference);
  // A reference that cannot be opened reads as an empty string and fails the comparison below.
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(made, written) << kReference << " is out of date: run this test with N27_WRITE_KEY_REFERENCE=1";
}

}  // namespace
