/*
 * Builds the command list of each edition and checks which commands it holds, in what order and
 * with what settings. One test looks at the relative order of three commands, one compares the
 * list inside each executor with the list built directly for its edition, and the last compares
 * every entry with a written-out table. A directly built list hands over raw pointers, so each
 * command is freed once its values have been copied out. Adding, moving or changing a command
 * therefore means changing the table too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/edition.h"
#include "frame/td_executor.h"
#include "vxhost/host_calls.h"

namespace {

using vxn27::Edition;

// The log names of an edition's list, in order; the commands are freed again.
std::vector<std::string> LogNames(Edition edition) {
  std::vector<CVXCommandExecutor*> commands;
  vxn27::AppendEditionCommands(edition, commands);
  std::vector<std::string> names;
  // Taken by reference because FreeInstance wants the address of the list's own pointer. The name
  // is copied into a string before the command goes.
  for (CVXCommandExecutor*& command : commands) {
    names.emplace_back(command->Name());
    CVXCommandExecutor::FreeInstance(&command);
  }
  return names;
}

// The names of `wanted` that the list holds, in the list's order.
std::vector<std::string> Among(const std::vector<std::string>& list, const std::vector<std::string>& wanted) {
  // The outer loop runs over the list, so its order decides the result and not that of the wanted
  // names. A command listed twice is found twice, which makes the comparisons below fail on a
  // duplicate as well as on a swap.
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
    const std::vector<CVXCommandExecutor*>* commands = vxhost::CommandList(*c.executor);
    ASSERT_NE(nullptr, commands);
    // The names are copied while the executor is still alive. Its commands are not freed one by
    // one here, unlike those in LogNames; only the executor is released.
    std::vector<std::string> names;
    for (const CVXCommandExecutor* command : *commands) names.emplace_back(command->Name());
    EXPECT_EQ(LogNames(c.edition), names) << c.name;
    CVXScaleExecutor::FreeInstance(&c.executor);
  }
}

// Every edition's list in order, with each command's settings; "host" settings keep the
// command base's initial values (code 0, record size 0, no per-package maximum).
TEST(CommandLists, EachEditionListsItsCommandsWithTheirSettings) {
  struct Setting {
    std::string className;
    std::string table;
    int code;
    uint32_t recordSize;
    uint32_t maxPerPackage;
    // The first character is flag 1, so "000110" means that flags 4 and 5 are set.
    std::string flags;  // flag bytes 1 to 6
    bool operator==(const Setting&) const = default;
  };
  constexpr uint32_t kHost = 0xFFFFFFFFu;
  // Each setting is written once and shared by the editions that use it. Some variants differ from
  // their STD entry in more than the class name: the Norvale member price has records of 8 bytes
  // instead of 10, and its payment method 21 instead of 50.
  const Setting item{"CVXN27_Item_STD", "Item", 207, 68, 8, "111111"},
      itemNorvale{"CVXN27_Item_Norvale", "Item", 207, 68, 8, "111111"},
      headingFoot{"CVXN27_HeadingFoot_STD", "HeadingFoot", 211, 140, kHost, "101111"},
      tare{"CVXN27_Tare_STD", "Tare", 215, 6, kHost, "111100"},
      preset{"CVXN27_PresetDefinition_STD", "PresetDefinition", 216, 14, kHost, "100100"},
      deviceTime{"CVXN27_DeviceTime_STD", "DeviceTime", 238, 6, kHost, "101100"},
      password{"CVXN27_Password_STD", "Password", 800, 8, 1, "000110"},
      runningMessage{"CVXN27_RunningMessage_STD", "RunningMessage", 213, 100, kHost, "001110"},
      firmware{"CVXN27_Firmware_STD", "Firmware", 0, 0, kHost, "000100"},
      specialPrice{"CVXN27_SpecialPrice_STD", "SpecialPrice", 223, 54, 1, "000101"},
      storeInfo{"CVXN27_StoreInfo_STD", "StoreInfo", 212, 72, kHost, "101111"},
      memberPrice{"CVXN27_MemberPrice_STD", "MemberPrice", 926, 10, 8, "000111"},
      memberPriceNorvale{"CVXN27_MemberPrice_Norvale", "MemberPrice", 926, 8, 8, "000111"},
      payment{"CVXN27_PaymentMethod_STD", "PaymentMethod", 921, 50, 1, "000111"},
      paymentNorvale{"CVXN27_PaymentMethod_Norvale", "PaymentMethod", 921, 21, 1, "000111"},
      user{"CVXN27_User_STD", "User", 204, 0, kHost, "111111"},
      userBrisken{"CVXN27_User_Brisken", "User", 204, 0, kHost, "111111"},
      bram{"CVXN27_Bram_STD", "Bram", 802, 516, 1, "101100"},
      delivery{"CVXN27_Delivery_STD", "Delivery", 928, 28, kHost, "000111"},
      vipInfo{"CVXN27_VIPInfo_STD", "VIPInfo", 911, 114, kHost, "000101"};
  // Standard has 16 commands and the others 14, as Delivery and VIPInfo are listed for Standard
  // alone.
  const struct {
    Edition edition;
    std::vector<Setting> list;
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
    std::vector<Setting> listed;
    for (CVXCommandExecutor*& command : commands) {
      std::string flags;
      for (int flag = 1; flag <= 6; ++flag) flags += command->Flag(flag) ? '1' : '0';
      // Split after the dot: "ScaleN27.CVXN27_Item_STD" gives the prefix "ScaleN27." and the class
      // name after it. Without a dot, find returns npos and npos + 1 wraps to 0, so the prefix
      // comes out empty and the check on it fails.
      const std::string log = command->Name();
      listed.push_back({log.substr(log.find('.') + 1), command->TableName(), command->CommandNo(), command->RecordSize(),
                        command->MaxRecordsPerPackage(), flags});
      EXPECT_EQ("ScaleN27.", log.substr(0, log.find('.') + 1));
      CVXCommandExecutor::FreeInstance(&command);
    }
    // Stops the test when the sizes differ, because the loop below indexes the expected list by
    // positions of the actual one.
    ASSERT_EQ(e.list.size(), listed.size()) << static_cast<int>(e.edition);
    for (size_t i = 0; i < listed.size(); ++i) {
      const Setting& got = listed[i];
      // The fields are written out because Setting has no stream operator to show them readably.
      // Positions are counted from 1.
      EXPECT_EQ(e.list[i], got) << "edition " << static_cast<int>(e.edition) << " position " << i + 1 << ": " << got.className
                                << " " << got.table << " " << got.code << " " << got.recordSize << " " << got.maxPerPackage
                                << " " << got.flags;
    }
  }
}

}  // namespace
