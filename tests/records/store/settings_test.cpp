// The settings each store, staff and customer command gives the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/edition.h"
#include "records/store/delivery.h"
#include "records/store/heading_foot.h"
#include "records/store/running_message.h"
#include "records/store/store_info.h"
#include "records/store/user.h"
#include "records/store/vip_info.h"
#include "support/command_settings.h"

namespace {

// The log name picks the expected settings for each row. Six tables give seven rows because User
// has both a standard and a Brisken command.
TEST(StoreCommands, SettingsAsTheHostExpectsThem) {
  struct Case {
    std::unique_ptr<CVXN27Command> command;
    const char* logName;
  };
  const Case cases[] = {
      {std::make_unique<CVXN27_HeadingFoot_STD>(), "ScaleN27.CVXN27_HeadingFoot_STD"},
      {std::make_unique<CVXN27_RunningMessage_STD>(), "ScaleN27.CVXN27_RunningMessage_STD"},
      {std::make_unique<CVXN27_StoreInfo_STD>(), "ScaleN27.CVXN27_StoreInfo_STD"},
      {std::make_unique<CVXN27_User_STD>(), "ScaleN27.CVXN27_User_STD"},
      {std::make_unique<CVXN27_User_Brisken>(), "ScaleN27.CVXN27_User_Brisken"},
      {std::make_unique<CVXN27_Delivery_STD>(), "ScaleN27.CVXN27_Delivery_STD"},
      {std::make_unique<CVXN27_VIPInfo_STD>(), "ScaleN27.CVXN27_VIPInfo_STD"},
  };
  // Rows are taken by reference because each owns its command through a unique_ptr and cannot be
  // copied.
  for (const Case& c : cases) {
    const vxtest::CommandSettings settings = vxtest::SettingsOf(*c.command);
    EXPECT_EQ(vxtest::ExpectedSettings(c.logName), settings);
    EXPECT_EQ(vxtest::kHostMaximum, settings.maxPerPackage) << c.logName;  // none of them sets its own
  }
}

// Each edition lists these commands in this order among its others.
TEST(StoreCommands, EditionListsHoldThemInListOrder) {
  // Each edition's expected list starts with these three names; what follows differs by edition.
  const std::vector<std::string> common = {"ScaleN27.CVXN27_HeadingFoot_STD", "ScaleN27.CVXN27_RunningMessage_STD",
                                           "ScaleN27.CVXN27_StoreInfo_STD"};
  // Works on a copy of common, so one edition's names do not leak into the next: Standard gets six
  // names, Brisken and Norvale four each.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> names = common;
    names.insert(names.end(), tail.begin(), tail.end());
    return names;
  };
  const std::pair<vxn27::Edition, std::vector<std::string>> editions[] = {
      {vxn27::Edition::Standard,
       with({"ScaleN27.CVXN27_User_STD", "ScaleN27.CVXN27_Delivery_STD", "ScaleN27.CVXN27_VIPInfo_STD"})},
      {vxn27::Edition::Brisken, with({"ScaleN27.CVXN27_User_Brisken"})},
      {vxn27::Edition::Norvale, with({"ScaleN27.CVXN27_User_STD"})},
  };
  // The commands appended here are the test's to free. Comparing vectors checks order as well as
  // presence, so a missing, doubled or moved command fails.
  for (const auto& [edition, wanted] : editions) {
    std::vector<CVXCommandExecutor*> commands;
    vxn27::AppendEditionCommands(edition, commands);
    std::vector<std::string> listed;
    for (CVXCommandExecutor* command : commands) {
      // Copied into a string because the names are compared after the commands are freed.
      const std::string name = command->Name();
      // The closing underscore makes the table name match whole: a longer name that merely begins
      // with User is skipped, and a command is listed at most once.
      for (const char* store : {"HeadingFoot", "RunningMessage", "StoreInfo", "User", "Delivery", "VIPInfo"})
        if (name.starts_with(std::string("ScaleN27.CVXN27_") + store + "_")) listed.push_back(name);
      // FreeInstance gets the address of the loop's own copy, so the entries in commands must not
      // be used afterwards.
      CVXCommandExecutor::FreeInstance(&command);
    }
    EXPECT_EQ(wanted, listed) << static_cast<int>(edition);
  }
}

}  // namespace
