// A table written to a scale has its packages made on a thread of their own while the scale
// acknowledges the one before. Every record arrives once and in order, progress only moves
// on, and a scale that fails mid-table stops the making: nothing is sent after the package
// it refused. Built with ThreadSanitizer by `make tsan`, like the rest of this suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/output.h"
#include "driver/scale_link.h"
#include "driver/tables.h"
#include "driver/transfer.h"
#include "exchange/exchange_fixture.h"
#include "vxhost/settings.h"

namespace {

const std::string kSamples = VX_SAMPLES_DIR;
constexpr int kItemTable = 207;

class TableTransfer : public vxtest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    n27::Globals().plugin = VX_PLUGIN_PATH;
    options.table = "Item";
    options.input = kSamples + "/items.json";
    command = std::make_unique<n27::LoadedTable>(options);
    objects = n27::ReadObjects(options, command->table().objects);
    for (const auto& object : objects) hostObjects.push_back(command->table().objects.toHost(object.get()));
  }
  n27::TransferResult Write(const n27::TransferProgress& progress = {}) {
    n27::ScaleLink link(Address(), trace);
    return n27::SendTable(*command, n27::TransferOp::Write, link, hostObjects, progress);
  }

  n27::TableOptions options;
  std::unique_ptr<n27::LoadedTable> command;
  std::vector<std::unique_ptr<CVXObject>> objects;
  std::vector<void*> hostObjects;
  n27::FrameTrace trace{""};
};

TEST_F(TableTransfer, EveryRecordArrivesInOrderAndProgressOnlyMovesOn) {
  // Every package is answered: a busy machine (or Wine) may take longer than the fixture's
  // short wait, which is for the tests of scales that do not answer.
  CTechnicalSettings::GetInstance()->ReceiveTimeout(5000);
  std::vector<size_t> done;
  const n27::TransferResult result = Write([&](size_t objectsDone, size_t) { done.push_back(objectsDone); });
  EXPECT_EQ(objects.size(), result.records);
  EXPECT_EQ(result.packages, simulator.RequestCount());
  EXPECT_EQ(objects.size(), simulator.Records(kItemTable).size());
  ASSERT_EQ(result.packages, done.size());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(objects.size(), done.back());
}

TEST_F(TableTransfer, AScaleThatFailsMidTableStopsTheMaking) {
  CTechnicalSettings::GetInstance()->TryTimes(1);
  for (const int refused : {1, 3, 5}) {  // the first package, one in the middle, the last
    SCOPED_TRACE(refused);
    const uint64_t before = simulator.RequestCount();
    simulator.InjectFault(static_cast<int>(before) + refused, n27::Fault::StatusE000);
    EXPECT_THROW(Write(), n27::ScaleError);
    EXPECT_EQ(static_cast<uint64_t>(refused), simulator.RequestCount() - before);
  }
}

}  // namespace
