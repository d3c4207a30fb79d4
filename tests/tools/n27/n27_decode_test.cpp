/*
 * Runs the decode and comm subcommands through RunN27 and compares what they print, one JSON
 * object a line on stdout, with the expected scale, ticket and reply. Packets reach n27 in three
 * ways: a sample file, stdin, or the --hex option. Failures are read from stderr, where the whole
 * message is compared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/n27_run.h"

namespace {

using vxtest::RunN27;
using Outcome = vxtest::N27Result;

std::string Samples(const char* file) { return std::string(VX_SAMPLES_DIR) + "/rt/" + file; }

constexpr const char* kScale = R"({"DeviceID":"N27-0012","LocalStoreID":"S001","CWANID":"WAN-7"})";

TEST(N27Decode, SamplesBecomeTicketsWithKeysAndReplies) {
  for (const char* file : {"new_protocol.hex", "old_protocol.hex"}) {
    const Outcome run = RunN27({"decode", Samples(file), "--scale", kScale});
    ASSERT_EQ(0, run.status) << file << run.err;
    ASSERT_GE(run.TextLines().size(), 6u) << file;
    for (const std::string& line : run.TextLines()) {
      const nlohmann::json decoded = nlohmann::json::parse(line);
      EXPECT_EQ(0, decoded["result"]) << line;
      EXPECT_EQ(5, decoded["scale"]["ScaleType"]) << line;
      const nlohmann::json& ticket = decoded["ticket"];
      // Any one of the three keys will do, since a packet need not bring both goods and payments.
      const bool keyed = ticket.contains("FlowNo") || ticket.contains("Registration") || ticket.contains("Payment");
      EXPECT_TRUE(keyed) << line;
      const std::string reply = decoded["reply"];
      EXPECT_EQ(0u, reply.find("02")) << line;
      // The reply is hex text, two digits a byte, so these are replies of 23 or 24 bytes.
      EXPECT_TRUE(reply.size() == 46 || reply.size() == 48) << line;
    }
  }
}

TEST(N27Decode, PrintsTheLineOfARefusedPacketWithoutTicket) {
  const Outcome run = RunN27({"decode", Samples("missing.hex")});
  EXPECT_NE(0, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ("n27: cannot read " + Samples("missing.hex") + ": No such file or directory\n", run.err);

  // A packet of four bytes is refused, yet its line still carries a result and a reply for the
  // scale; only the ticket is absent.
  const Outcome refused = RunN27({"decode", "--use-store", "2", "-"}, "02000000\n");
  EXPECT_EQ(std::vector<std::string>{R"({"result":-99999,"reply":"000e0001000600000000000000000000000000000006cf95","scale":{"ScaleType":5}})"},
            refused.TextLines());
}

// The host settings come from the options: digits for a scale without its own, the charset
// of the texts, and the store rule.
TEST(N27Decode, HostSettingsFromOptions) {
  std::ifstream session(Samples("new_protocol.hex"));
  std::string line;
  // Each read overwrites the last, so the fourth line stays. The test depends on the order of
  // lines in the sample.
  for (int i = 0; i < 4; ++i) std::getline(session, line);  // the apples
  const Outcome run =
      RunN27({"decode", "--decimal-digits", "3", "--charset", "CP1252", "--use-store", "1", "--ip", "10.1.2.3", "-"}, line + "\n");
  ASSERT_EQ(1u, run.Lines().size()) << run.err;
  const nlohmann::json apples = run.Lines()[0]["ticket"]["Registration"][0];
  EXPECT_EQ(0.374, apples["Amount"]);
  EXPECT_EQ("\u00c4pfel Elstar", apples["Description"]);
  EXPECT_EQ("12", apples["ScaleID"]);  // the word 12 under UseStore 1: scale 12, store 0
  EXPECT_EQ("0", apples["LocalStoreID"]);
  EXPECT_EQ("10.1.2.3", apples["IPPoint"]);
}

TEST(N27Comm, NamesScaleAndStore) {
  // The header is 15 bytes and the loop fills up to byte 91, so the word lands there. 39 30 is
  // little-endian 0x3039, which is 12345; under store rule 2 the last two digits are the store,
  // 45, and the rest the scale, 123.
  std::string packet = "02 0000 00000000 00 9f03 0000 0000 00";  // odd length: the word at byte 91
  for (int i = 15; i < 91; ++i) packet += " 00";
  packet += " 39 30 00 00";  // 12345, in a packet of 95 bytes
  EXPECT_EQ(std::vector<std::string>{R"({"claimed":true,"scaleType":5,"scale":123,"store":"45"})"},
            RunN27({"comm", "--use-store", "2", "--hex", packet}).TextLines());
  // A file or stdin holds packets one a line, as `decode` reads them.
  EXPECT_EQ((std::vector<std::string>{R"({"claimed":false})", R"({"claimed":true,"scaleType":5,"scale":123,"store":"45"})"}),
            RunN27({"comm", "--use-store", "2"}, "# two packets\n0203\n" + packet + "\n").TextLines());
  // Columns count from 1 within the option's text.
  const Outcome bad = RunN27({"comm", "--hex", "02x3"});
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_EQ("n27: --hex, column 3: 'x' is not a hex digit\n", bad.err);
}

}  // namespace
