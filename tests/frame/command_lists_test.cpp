#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/edition.h"
#include "frame/td_executor.h"

namespace {

using vxn27::Edition;

// The log names of an edition's list, in order; the commands are freed again.
std::vector<std::string> LogNames(Edition edition) {
  std::vector<CVXCommandExecutor*> commands;
  vxn27::AppendEditionCommands(edition, commands);
  std::vector<std::string> names;
  for (CVXCommandExecutor*& command : commands) {
    names.emplace_back(command->Name());
    CVXCommandExecutor::FreeInstance(&command);
  }
  return names;
}

// The names of `wanted` that the list holds, in the list's order.
std::vector<std::string> Among(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
  std::vector<std::string> found;
  for (const std::string& name : list)
    for (const std::string& w : wanted)
      if (name == w) found.push_back(name);
  return found;
}

TEST(CommandLists, ItemTareAndPresetStandInListOrder) {
  const std::string item = "ScaleN27.CVXN27_Item_STD", tare = "ScaleN27.CVXN27_Tare_STD",
                    preset = "ScaleN27.CVXN27_PresetDefinition_STD";
  const std::vector<std::string> group = {item, tare, preset};
  EXPECT_EQ(group, Among(LogNames(Edition::Standard), group));
  EXPECT_EQ(group, Among(LogNames(Edition::Brisken), group));
  // Norvale has an item command of its own.
  EXPECT_EQ((std::vector<std::string>{tare, preset}), Among(LogNames(Edition::Norvale), group));
}

TEST(CommandLists, ExecutorsListTheirEdition) {
  struct Case {
    CVXScaleExecutor* executor;
    Edition edition;
    const char* name;
  } cases[] = {
      {new CScaleN27TD(), Edition::Standard, "ScaleN27.CScaleN27TD"},
      {new CScaleN27TD_Brisken(), Edition::Brisken, "ScaleN27.CScaleN27TD_Brisken"},
      {new CScaleN27TD_Norvale(), Edition::Norvale, "ScaleN27.CScaleN27TD_Norvale"},
  };
  for (Case& c : cases) {
    EXPECT_STREQ(c.name, c.executor->Name());
    _SCBCommonData data;
    data.szCallbackName = "GenerateCommandList";
    _SCBCommonOutData* out = nullptr;
    c.executor->ExecuteCommonData(&data, &out);
    ASSERT_NE(nullptr, out);
    std::vector<std::string> names;
    for (const CVXCommandExecutor* command : *static_cast<std::vector<CVXCommandExecutor*>*>(out->pOutParam))
      names.emplace_back(command->Name());
    EXPECT_EQ(LogNames(c.edition), names) << c.name;
    delete out;
    CVXScaleExecutor::FreeInstance(&c.executor);
  }
}

}  // namespace
