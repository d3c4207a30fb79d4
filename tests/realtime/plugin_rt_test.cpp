#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "n27/plugin.h"
#include "vxhost/executor.h"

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
  void* library = dlopen(VX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library);
  auto load = reinterpret_cast<bool (*)(const char*, CVXScaleExecutor**)>(dlsym(library, "LoadVXScaleN27RT"));
  auto release = reinterpret_cast<void (*)(CVXScaleExecutor**)>(dlsym(library, "FreeVXScaleRT"));
  ASSERT_NE(nullptr, load);
  CVXScaleExecutor* executor = nullptr;
  EXPECT_TRUE(load("Brisken", &executor));
  const std::string first = executor->ID();
  EXPECT_TRUE(load(nullptr, &executor));  // the first one is freed: the leak check would see it
  EXPECT_NE(first, executor->ID());
  release(&executor);
  EXPECT_EQ(nullptr, executor);
  release(&executor);
  dlclose(library);
}

}  // namespace
