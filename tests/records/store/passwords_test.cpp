// User and VIP records carry passwords in the scale's format; no log line may show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/store/user.h"
#include "records/store/vip_info.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/logger.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

class CapturedLog : public ::testing::Test {
 protected:
  std::vector<std::string> lines;
  void SetUp() override {
    CVXLogger::SetMaxLevel(ELogLevel_Debug);
    CVXLogger::SetSink([this](const CVXLogLine& line) { lines.push_back(std::string(line.source) + " " + line.text); });
  }
  void TearDown() override { CVXLogger::SetSink({}); }
  void ExpectNoLineShows(const char* secret) {
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
  }
};

TEST_F(CapturedLog, PasswordsNeverReachTheLog) {
  CVXN27_User_Brisken users;
  auto user = Make<CVXObjectUser>();
  user->UserID(9);
  user->Password("s3cr3t");
  const Made record = Encode(users, user.get(), 1);
  Encode(users, user.get(), 3);
  Decode<CVXObjectUser>(users, record.bytes);

  CVXN27_VIPInfo_STD customers;
  auto customer = Make<CVXObjectVIPInfo>();
  customer->Password("k9q");
  Encode(customers, customer.get(), 1);

  ExpectNoLineShows("s3cr3t");
  ExpectNoLineShows("k9q");
}

}  // namespace
