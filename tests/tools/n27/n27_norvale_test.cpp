/*
 * Runs decode and comm with the Norvale edition and checks the JSON lines they print. The decode
 * test totals goods, tares and payments over a whole session, then looks closely at its last
 * ticket. The comm test builds packets that differ only in their version word, to show which one
 * the edition claims.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/n27_run.h"

namespace {

using vxtest::RunN27;

TEST(N27NorvaleDecode, SampleSessionBecomesTicketsLinesAndPayments) {
  const std::string session = std::string(VX_SAMPLES_DIR) + "/rt/norvale_session.hex";
  const vxtest::N27Result run = RunN27(
      {"decode", "--edition", "Norvale", session, "--scale", R"({"DeviceID":"N27-0012","LocalStoreID":"S001","CWANID":"WAN-7"})"});
  ASSERT_EQ(0, run.status) << run.err;
  ASSERT_EQ(11u, run.TextLines().size());
  size_t lines = 0, tared = 0, payments = 0;
  for (const std::string& text : run.TextLines()) {
    const nlohmann::json decoded = nlohmann::json::parse(text);
    EXPECT_EQ(0, decoded["result"]) << text;
    EXPECT_EQ(48u, decoded["reply"].get<std::string>().size()) << text;
    const nlohmann::json& ticket = decoded["ticket"];
    for (const nlohmann::json& line : ticket.value("Registration", nlohmann::json::array())) {
      ++lines;
      // A line may carry a tare of type 0, which does not count.
      if (line.contains("TareWeight") && line["TareWeight"]["Type"] != 0) ++tared;
      EXPECT_EQ("S001", line["LocalStoreID"]);
    }
    payments += ticket.value("Payment", nlohmann::json::array()).size();
  }
  EXPECT_EQ(7u, lines);
  EXPECT_EQ(2u, tared);
  EXPECT_EQ(7u, payments);
  const nlohmann::json paidTicket = run.Lines().back()["ticket"];
  EXPECT_EQ(400, paidTicket["SalesType"]);
  // The middle of the number is the CWANID and LocalStoreID given with --scale; the part after the
  // prefix is left open.
  EXPECT_EQ(0u, paidTicket["FlowNo"].get<std::string>().find("0401-WAN-7-S001-12-"));
  EXPECT_EQ(3, paidTicket["Payment"][0]["PaymentID"]);
}

TEST(N27NorvaleComm, NamesTheScaleByTheWholeWordOfVersion356Packets) {
  // The version takes bytes 8 and 9, low byte first: 6401 is 0x0164, or 356. Zeros fill bytes 15
  // to 91.
  const auto raw = [](const char* version) {
    std::string packet = std::string("02 0000 00000000 00 ") + version + " 0000 0000 00";
    for (int i = 15; i < 92; ++i) packet += " 00";
    return packet + " 2c 01";  // 300 at byte 92, in a packet of 94 bytes
  };
  EXPECT_EQ(std::vector<std::string>{R"({"claimed":true,"scaleType":5,"scale":300,"store":""})"},
            RunN27({"comm", "--edition", "Norvale", "--use-store", "1", "--hex", raw("6401")}).TextLines());
  // 9f03 is 927, a version the standard edition claims.
  EXPECT_EQ(std::vector<std::string>{R"({"claimed":false})"}, RunN27({"comm", "--edition", "Norvale", "--hex", raw("9f03")}).TextLines());
}

}  // namespace
