/*
 * Checks which commands each edition offers, in what order and with what settings. The lists are
 * built in two ways: directly through AppendEditionCommands, where the test owns and frees the
 * commands, and through an executor, which keeps its own list. LogNames reduces a direct list to
 * names, so the two ways can be compared, and Among narrows such a list to a few names whose order
 * matters. The last test spells out every list in full and compares the settings position by
 * position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/edition.h"
#include "plugin/td_executor.h"
#include "support/command_settings.h"
#include "vxhost/host_calls.h"

namespace {

using vxn27::Edition;

// The log names of an edition's list, in order; the commands are freed again.
std::vector<std::string> LogNames(Edition edition) {
  std::vector<CVXCommandExecutor*> commands;
  vxn27::AppendEditionCommands(edition, commands);
  std::vector<std::string> names;
  // The loop takes each pointer by reference because FreeInstance wants the address of the pointer
  // itself.
  for (CVXCommandExecutor*& command : commands) {
    // The name is copied into a string before the command that supplies it is freed.
    names.emplace_back(command->Name());
    CVXCommandExecutor::FreeInstance(&command);
  }
  return names;
}

// The names of `wanted` that the list holds, in the list's order.
std::vector<std::string> Among(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
  // The outer loop runs over the list, so the result keeps the list's order whatever the order of
  // the wanted names. A name listed twice is returned twice and a missing one is left out, so
  // comparing with the group catches duplicates and gaps too.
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
    // These commands belong to the executor, so they are only read here and go when the executor
    // is freed below.
    const std::vector<CVXCommandExecutor*>* commands = vxhost::CommandList(*c.executor);
    ASSERT_NE(nullptr, commands);
    std::vector<std::string> names;
    for (const CVXCommandExecutor* command : *commands) names.emplace_back(command->Name());
    // LogNames builds a second, separate set of commands; names are compared because the pointers
    // differ.
    EXPECT_EQ(LogNames(c.edition), names) << c.name;
    CVXScaleExecutor::FreeInstance(&c.executor);
  }
}

// Every edition's list in order, each command with its settings.
TEST(CommandLists, EachEditionListsItsCommandsWithTheirSettings) {
  const std::string item = "ScaleN27.CVXN27_Item_STD", itemNorvale = "ScaleN27.CVXN27_Item_Norvale",
                    headingFoot = "ScaleN27.CVXN27_HeadingFoot_STD", tare = "ScaleN27.CVXN27_Tare_STD",
                    preset = "ScaleN27.CVXN27_PresetDefinition_STD", deviceTime = "ScaleN27.CVXN27_DeviceTime_STD",
                    password = "ScaleN27.CVXN27_Password_STD", runningMessage = "ScaleN27.CVXN27_RunningMessage_STD",
                    firmware = "ScaleN27.CVXN27_Firmware_STD", specialPrice = "ScaleN27.CVXN27_SpecialPrice_STD",
                    storeInfo = "ScaleN27.CVXN27_StoreInfo_STD", memberPrice = "ScaleN27.CVXN27_MemberPrice_STD",
                    memberPriceNorvale = "ScaleN27.CVXN27_MemberPrice_Norvale", payment = "ScaleN27.CVXN27_PaymentMethod_STD",
                    paymentNorvale = "ScaleN27.CVXN27_PaymentMethod_Norvale", user = "ScaleN27.CVXN27_User_STD",
                    userBrisken = "ScaleN27.CVXN27_User_Brisken", bram = "ScaleN27.CVXN27_Bram_STD",
                    delivery = "ScaleN27.CVXN27_Delivery_STD", vipInfo = "ScaleN27.CVXN27_VIPInfo_STD";
  // Standard has 16 entries and the other two 14, as they lack delivery and vipInfo at the end.
  // Brisken also swaps in its own user command; Norvale swaps in its own item, member price and
  // payment commands.
  const struct {
    Edition edition;
    std::vector<std::string> list;
  } editions[] = {
      {Edition::Standard, {item, headingFoot, tare, preset, deviceTime, password, runningMessage, firmware, specialPrice,
                           storeInfo, memberPrice, payment, user, bram, delivery, vipInfo}},
      {Edition::Brisken, {item, headingFoot, tare, preset, deviceTime, password, runningMessage, firmware, specialPrice,
                          storeInfo, memberPrice, payment, userBrisken, bram}},
      {Edition::Norvale, {itemNorvale, headingFoot, tare, preset, deviceTime, password, runningMessage, firmware, specialPrice,
                          storeInfo, memberPriceNorvale, paymentNorvale, user, bram}},
  };
  for (const auto& e : editions) {
    std::vector<CVXCommandExecutor*> commands;
    vxn27::AppendEditionCommands(e.edition, commands);
    std::vector<vxtest::CommandSettings> listed;
    for (CVXCommandExecutor*& command : commands) {
      // The settings are read while the command still exists; the comparison comes after all of
      // them are freed.
      listed.push_back(vxtest::SettingsOf(*command));
      CVXCommandExecutor::FreeInstance(&command);
    }
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(e.list.size(), listed.size()) << static_cast<int>(e.edition);
    for (size_t i = 0; i < listed.size(); ++i)
      EXPECT_EQ(vxtest::ExpectedSettings(e.list[i]), listed[i])
          << "edition " << static_cast<int>(e.edition) << " position " << i + 1;
  }
}

}  // namespace
