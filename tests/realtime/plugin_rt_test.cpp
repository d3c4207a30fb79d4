#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/plugin.h"
#include "vxhost/executor.h"
#include "vxhost/os.h"

namespace {

TEST(RealTimeFactory, NorvaleGetsItsOwnExecutorEveryOtherEditionTheStandardOne) {
  n27::Plugin plugin(VX_PLUGIN_PATH);
  const struct {
    const char* edition;
    const char* executor;
  } cases[] = {{nullptr, "ScaleN27.CScaleN27RT"},
               {"", "ScaleN27.CScaleN27RT"},
               {"Brisken", "ScaleN27.CScaleN27RT"},
               {"norvale", "ScaleN27.CScaleN27RT"},  // edition names are case-sensitive
               {"Norvale", "ScaleN27.CScaleN27RT_Norvale"}};
  for (const auto& c : cases) {
    n27::ExecutorHandle executor(plugin, plugin.LoadRT(c.edition));
    ASSERT_NE(nullptr, executor.get());
    EXPECT_STREQ(c.executor, executor->Name()) << (c.edition ? c.edition : "null");
    EXPECT_STREQ("VXScaleN27", executor->Type());
  }
}

TEST(RealTimeFactory, ReplacesTheExecutorThePointerHolds) {
  std::string error;
  const std::unique_ptr<COsLibrary> library = COsLibrary::Load(VX_PLUGIN_PATH, &error);
  ASSERT_NE(nullptr, library) << error;
  auto load = reinterpret_cast<bool (*)(const char*, CVXScaleExecutor**)>(library->Symbol("LoadVXScaleN27RT"));
  auto release = reinterpret_cast<void (*)(CVXScaleExecutor**)>(library->Symbol("FreeVXScaleRT"));
  ASSERT_NE(nullptr, load);
  CVXScaleExecutor* executor = nullptr;
  EXPECT_TRUE(load("Brisken", &executor));
  // The ID is copied into a string because the next load frees the executor it was read from.
  const std::string first = executor->ID();
  EXPECT_TRUE(load(nullptr, &executor));  // the first one is freed: the leak check would see it
  EXPECT_NE(first, executor->ID());
  release(&executor);
  EXPECT_EQ(nullptr, executor);
  // Releasing sets the pointer to null, and a second release through that null pointer must do
  // nothing.
  release(&executor);
}

}  // namespace
