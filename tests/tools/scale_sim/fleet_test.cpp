// A fleet of simulated scales: each on its own port with its own state, and a scale that goes
// away for a while comes back where it was, with what it held.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "host/scratch_folder.h"
#include "scale_sim/fleet.h"
#include "vxhost/tcp.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

bool Answers(int port) {
  ESocketError error{};
  return COsTcpStream::Connect("127.0.0.1", port, 500, &error) != nullptr;
}

// Waits, without a bound on the machine's speed, for a scale to be as wanted; the spell's
// own times bound the wait.
bool Becomes(const n27::ScaleFleet& fleet, size_t scale, bool online, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (fleet.Online(scale) != online) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(ScaleFleetTest, ScalesListenApartAndOneComesBackWithItsState) {
  ScratchFolder folder;
  n27::FleetOptions options;
  options.scales = 3;
  options.memorySize = 1024;
  options.stateFolder = folder / "fleet";
  options.offline = {n27::ParseOfflineSpell("2:0.3:0.6", 3)};
  n27::ScaleFleet fleet(options);
  fleet.Start();
  std::set<int> ports;
  for (size_t k = 0; k < fleet.size(); ++k) {
    ports.insert(fleet.Port(k));
    EXPECT_TRUE(std::filesystem::is_directory(folder / ("fleet/scale-" + std::to_string(k + 1))));
  }
  EXPECT_EQ(ports.size(), 3u);
  fleet.Scale(1).AddRecord(207, {1, 2, 3, 4});

  ASSERT_TRUE(Becomes(fleet, 1, false, 5s));
  EXPECT_FALSE(Answers(fleet.Port(1)));
  EXPECT_TRUE(Answers(fleet.Port(0)));
  ASSERT_TRUE(Becomes(fleet, 1, true, 5s));
  EXPECT_TRUE(Answers(fleet.Port(1)));
  EXPECT_EQ(fleet.Scale(1).Records(207), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}}));
  fleet.Stop();
}

TEST(ScaleFleetTest, OfflineSpellsAreReadOrRefused) {
  for (const char* text : {"", "2", "2:1", "0:1:1", "4:1:1", "x:1:1", "2:-1:1", "2:1:1e3", "2:1:", "2:1:99999999"}) {
    EXPECT_THROW(n27::ParseOfflineSpell(text, 3), n27::SimulatorError) << text;
  }
  const n27::OfflineSpell spell = n27::ParseOfflineSpell("3:1.5:20", 3);
  EXPECT_EQ(spell.scale, 2u);
  EXPECT_EQ(spell.after, 1500ms);
  EXPECT_EQ(spell.lasting, 20s);
}

}  // namespace
}  // namespace vxtest
