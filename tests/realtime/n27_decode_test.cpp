#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The output lines and exit status of an n27 command line.
struct Outcome {
  std::vector<std::string> lines;
  int status;
};
Outcome N27(const std::string& arguments, const std::string& input = "") {
  const std::string feed = input.empty() ? "" : "printf '" + input + "\\n' | ";
  const std::string command = feed + std::string(VX_N27_PATH) + " --plugin " + VX_PLUGIN_PATH + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Outcome run{{}, -1};
  if (pipe == nullptr) return run;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    run.lines.push_back(line);
    line.clear();
  }
  run.status = pclose(pipe);
  return run;
}

std::string Samples(const char* file) { return std::string(VX_SAMPLES_DIR) + "/rt/" + file; }

std::string ScaleOption() { return "--scale '{\"DeviceID\":\"N27-0012\",\"LocalStoreID\":\"S001\",\"CWANID\":\"WAN-7\"}'"; }

TEST(N27Decode, SamplesBecomeTicketsWithKeysAndReplies) {
  for (const char* file : {"new_protocol.hex", "old_protocol.hex"}) {
    const Outcome run = N27("decode " + Samples(file) + " " + ScaleOption());
    ASSERT_EQ(0, run.status) << file;
    ASSERT_GE(run.lines.size(), 6u) << file;
    for (const std::string& line : run.lines) {
      const nlohmann::json decoded = nlohmann::json::parse(line);
      EXPECT_EQ(0, decoded["result"]) << line;
      EXPECT_EQ(5, decoded["scale"]["ScaleType"]) << line;
      const nlohmann::json& ticket = decoded["ticket"];
      const bool keyed = ticket.contains("FlowNo") || ticket.contains("Registration") || ticket.contains("Payment");
      EXPECT_TRUE(keyed) << line;
      const std::string reply = decoded["reply"];
      EXPECT_EQ(0u, reply.find("02")) << line;
      EXPECT_TRUE(reply.size() == 46 || reply.size() == 48) << line;
    }
  }
}

TEST(N27Decode, PrintsTheLineOfARefusedPacketWithoutTicket) {
  const Outcome run = N27("decode " + Samples("missing.hex"));
  EXPECT_NE(0, run.status);
  ASSERT_EQ(1u, run.lines.size());
  EXPECT_EQ("n27: cannot read the packet file " + Samples("missing.hex"), run.lines[0]);

  const Outcome refused = N27("decode --use-store 2 -", "02000000");
  ASSERT_EQ(1u, refused.lines.size());
  EXPECT_EQ(R"({"result":-99999,"reply":"000e0001000600000000000000000000000000000006cf95","scale":{"ScaleType":5}})",
            refused.lines[0]);
}

TEST(N27Comm, NamesScaleAndStore) {
  std::string packet = "02 0000 00000000 00 9f03 0000 0000 00";  // odd length: the word at byte 91
  for (int i = 15; i < 91; ++i) packet += " 00";
  packet += " 39 30 00 00";  // 12345, in a packet of 95 bytes
  EXPECT_EQ(std::vector<std::string>{R"({"claimed":true,"scaleType":5,"scale":123,"store":"45"})"},
            N27("comm --use-store 2 '" + packet + "'").lines);
  EXPECT_EQ(std::vector<std::string>{R"({"claimed":false})"}, N27("comm 0203").lines);
  const Outcome bad = N27("comm 02x3");
  EXPECT_NE(0, bad.status);
  EXPECT_EQ(std::vector<std::string>{"n27: HEX: column 3: expected a pair of hex digits"}, bad.lines);
}

}  // namespace
