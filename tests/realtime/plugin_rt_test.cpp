#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "n27/plugin.h"
#include "vxhost/executor.h"

namespace {

TEST(RealTimeFactory, EveryEditionGetsTheStandardExecutor) {
  n27::Plugin plugin(VX_PLUGIN_PATH);
  for (const char* edition : {static_cast<const char*>(nullptr), "", "Brisken", "Norvale", "norvale"}) {
    n27::ExecutorHandle executor(plugin, plugin.LoadRT(edition));
    ASSERT_NE(nullptr, executor.get());
    EXPECT_STREQ("ScaleN27.CScaleN27RT", executor->Name()) << (edition ? edition : "null");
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
