// The plug-in as the host meets it: a shared library reached only through its exports.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vxhost/executor.h"
#include "vxhost/host_calls.h"
#include "vxhost/os.h"

namespace {

using Load = bool (*)(const char*, CVXScaleExecutor**);
using Release = void (*)(CVXScaleExecutor**);

// The complete set of permitted exports: the test below fails on a name beyond it as well as on
// one that is absent.
const std::set<std::string> kExports = {"LoadVXScaleN27TD", "LoadVXScaleN27RT", "FreeVXScaleRT", "FreeVXScaleTD"};

// Dynamic symbols the plug-in defines, as nm lists them: "address type name".
std::vector<std::pair<std::string, std::string>> DefinedSymbols() {
  const std::string command = std::string("nm -D --defined-only ") + VX_PLUGIN_PATH;
  // The pipe closes through pclose on every way out, including the early return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  EXPECT_NE(nullptr, pipe);
  std::vector<std::pair<std::string, std::string>> symbols;
  if (!pipe) return symbols;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get())) {
    std::istringstream fields(line.data());
    std::string address, type, name;
    fields >> address >> type >> name;
    // A line such as "0000000000001a40 T FreeVXScaleRT" gives the pair name and address; a line
    // with fewer than three fields leaves the name empty and is skipped.
    if (!name.empty()) symbols.emplace_back(name, address);
  }
  return symbols;
}

TEST(Exports, OnlyTheEntryPointsAreVisible) {
#if defined(_WIN32)
  // The skip returns from the test, so nm is not run on Windows.
  GTEST_SKIP() << "a DLL's export table is read on the build machine with objdump -p (the dll_exports test)";
#endif
  std::set<std::string> names;
  std::string freeRT, freeTD;
  for (const auto& [name, address] : DefinedSymbols()) {
    EXPECT_TRUE(kExports.count(name)) << "exported beyond the entry points: " << name;
    names.insert(name);
    if (name == "FreeVXScaleRT") freeRT = address;
    if (name == "FreeVXScaleTD") freeTD = address;
  }
  // This second direction also catches an nm that printed nothing, where the loop above would have
  // had nothing to object to.
  for (const std::string& name : kExports) EXPECT_TRUE(names.count(name)) << "entry point not exported: " << name;
  // Equal addresses mean the same code, so a host may release an executor through either name.
  EXPECT_EQ(freeRT, freeTD);  // one function under two names
}

class LoadedPlugin : public ::testing::Test {
 protected:
  std::string error;
  // The error text is declared first because Load writes to it while the members are being built,
  // and the function pointers come after the library they are looked up in. If loading fails they
  // become null, and SetUp reports the error text.
  std::unique_ptr<COsLibrary> library = COsLibrary::Load(VX_PLUGIN_PATH, &error);
  Load loadTD = library ? reinterpret_cast<Load>(library->Symbol("LoadVXScaleN27TD")) : nullptr;
  Release freeRT = library ? reinterpret_cast<Release>(library->Symbol("FreeVXScaleRT")) : nullptr;
  Release freeTD = library ? reinterpret_cast<Release>(library->Symbol("FreeVXScaleTD")) : nullptr;
  void SetUp() override {
    ASSERT_NE(nullptr, library) << error;
    ASSERT_NE(nullptr, loadTD);
    ASSERT_NE(nullptr, freeRT);
  }

  // The command list the executor answers "GenerateCommandList" with.
  static const std::vector<CVXCommandExecutor*>* CommandList(CVXScaleExecutor* executor) {
    const vxhost::Answer answer = vxhost::SendCallback(*executor, vxhost::kGenerateCommandList, nullptr, 0);
    // An answer counts only if it is present, marked handled, has result 0 and carries exactly one
    // out parameter; otherwise the cast below would have no known type behind it.
    if (!answer || !answer->bHandled || answer->nResult != 0 || answer->nOutParamCount != 1) return nullptr;
    return static_cast<const std::vector<CVXCommandExecutor*>*>(answer->pOutParam);
  }
};

// The edition name has to match exactly: "brisken" in lower case, an empty text, a null pointer
// and "Standard" all end at the standard executor.
TEST_F(LoadedPlugin, EditionSelection) {
  EXPECT_EQ(freeRT, freeTD);
  struct Case {
    const char* edition;
    const char* name;
  } cases[] = {
      {"Brisken", "ScaleN27.CScaleN27TD_Brisken"}, {"Norvale", "ScaleN27.CScaleN27TD_Norvale"},
      {nullptr, "ScaleN27.CScaleN27TD"},           {"brisken", "ScaleN27.CScaleN27TD"},
      {"", "ScaleN27.CScaleN27TD"},                {"Standard", "ScaleN27.CScaleN27TD"},
  };
  for (const Case& c : cases) {
    CVXScaleExecutor* executor = nullptr;
    EXPECT_TRUE(loadTD(c.edition, &executor));
    ASSERT_NE(nullptr, executor);
    EXPECT_STREQ(c.name, executor->Name()) << (c.edition ? c.edition : "null");
    EXPECT_STREQ("VXScaleN27", executor->Type());
    // 32 hexadecimal digits and 4 hyphens make 36 characters.
    EXPECT_EQ(36u, std::string(executor->ID()).size());  // a GUID text
    freeTD(&executor);
    EXPECT_EQ(nullptr, executor);
  }
}

TEST_F(LoadedPlugin, FactoryReplacesTheExecutorThePointerHolds) {
  CVXScaleExecutor* executor = nullptr;
  loadTD("Brisken", &executor);
  // Copied as a string, since the executor that supplies it is gone after the next load.
  const std::string firstId = executor->ID();
  loadTD("Norvale", &executor);  // the first executor is freed here; ASan reports a leak otherwise
  EXPECT_STREQ("ScaleN27.CScaleN27TD_Norvale", executor->Name());
  EXPECT_NE(firstId, executor->ID());
  freeRT(&executor);
  freeRT(&executor);  // a null pointer: nothing to do
  EXPECT_EQ(nullptr, executor);
}

TEST_F(LoadedPlugin, CommandListIsOwnedByTheExecutorAndGrowsPerCall) {
  CVXScaleExecutor* executor = nullptr;
  loadTD(nullptr, &executor);
  const std::vector<CVXCommandExecutor*>* first = CommandList(executor);
  ASSERT_NE(nullptr, first);
  const size_t count = first->size();
  ASSERT_GT(count, 0u);
  // The pointers are copied because the second call appends to this same vector: with a count of
  // 16 it holds 32 afterwards, and the first 16 are compared with this copy.
  const std::vector<CVXCommandExecutor*> firstSet = *first;
  const std::vector<CVXCommandExecutor*>* second = CommandList(executor);
  ASSERT_EQ(first, second);  // the executor's own list, read in place
  ASSERT_EQ(2 * count, second->size());
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(firstSet[i], (*second)[i]);  // the first set stays
    // Entry i and entry count + i are separate objects with the same name, so each call creates
    // new commands instead of listing the old ones again.
    EXPECT_NE((*second)[i], (*second)[count + i]);
    EXPECT_STREQ((*second)[i]->Name(), (*second)[count + i]->Name());
  }
  // Unknown names and missing records are not answered.
  _SCBCommonData other;
  // The same name in lower case: callback names are matched by case, so out stays null.
  other.szCallbackName = "generatecommandlist";
  _SCBCommonOutData* out = nullptr;
  executor->ExecuteCommonData(&other, &out);
  EXPECT_EQ(nullptr, out);
  executor->ExecuteCommonData(nullptr, &out);
  executor->ExecuteCommonData(&other, nullptr);
  EXPECT_EQ(nullptr, out);
  freeTD(&executor);  // destroys every command of both sets; ASan reports any left
}

}  // namespace
