// User and VIP records carry passwords in the scale's format; no log line may show them.
// The tables' conversions write no lines of their own, so the users and customers also go
// to a scale through the host's table handling, and the scale refuses them: what goes wrong
// on that way is what the host logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/scratch_folder.h"
#include "driver/host_task.h"
#include "scale_sim/scale_sim.h"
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
  ScratchFolder scratch;
  n27::WorkingFolder work{scratch.Path()};
  n27::ScaleSimulator scale{{"127.0.0.1", 0, {}, 0}};
  std::vector<std::string> lines;

  void SetUp() override {
    scale.Start();
    CVXLogger::SetMaxLevel(ELogLevel_Debug);
    CVXLogger::SetSink([this](const CVXLogLine& line) { lines.push_back(std::string(line.source) + " " + line.text); });
  }
  void TearDown() override {
    CVXLogger::SetSink({});
    scale.Stop();
  }
  // Writes one object with the host's table handling to the scale, which refuses the
  // package that carried the secret.
  void WriteRefused(CVXN27Command& command, void* object, const std::string& secret) {
    scale.InjectFault(static_cast<int>(scale.RequestCount()) + 1, n27::Fault::StatusE000);
    n27::HostTask task(command, "passwords", {"127.0.0.1", scale.Port()});
    EXPECT_EQ(-99999, task.WriteObjects({object}, EControl_Write));
    EXPECT_TRUE(task.LastFailure());
    const std::vector<std::vector<uint8_t>> requests = scale.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().end(), std::search(requests.back().begin(), requests.back().end(), secret.begin(), secret.end()));
  }
  // The secret neither as its text nor as the record bytes that carry it.
  void ExpectNoLineShows(const std::string& secret) {
    const std::vector<uint8_t> bytes(secret.begin(), secret.end());
    std::string packed = ToHex(bytes);
    std::erase(packed, ' ');
    for (const std::string& line : lines) {
      for (const std::string& shown : {secret, ToHex(bytes), packed})
        EXPECT_EQ(std::string::npos, line.find(shown)) << line;
    }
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
  WriteRefused(users, user.get(), "s3cr3t");

  CVXN27_VIPInfo_STD customers;
  auto customer = Make<CVXObjectVIPInfo>();
  customer->Password("k9q");
  Encode(customers, customer.get(), 1);
  WriteRefused(customers, customer.get(), "k9q");

  // Without lines the checks below would hold whatever the code logs.
  ASSERT_GE(lines.size(), 2u);
  ExpectNoLineShows("s3cr3t");
  ExpectNoLineShows("k9q");
}

}  // namespace
