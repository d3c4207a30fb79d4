// The settings each store, staff and customer command gives the host.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frame/edition.h"
#include "records/store/delivery.h"
#include "records/store/heading_foot.h"
#include "records/store/running_message.h"
#include "records/store/store_info.h"
#include "records/store/user.h"
#include "records/store/vip_info.h"

namespace {

struct Expected {
  std::unique_ptr<CVXN27Command> command;
  const char* logName;
  const char* tableName;
  int code;
  uint32_t recordSize;  // 0: the host's
  std::initializer_list<int> flags;
};

TEST(StoreCommands, SettingsAsTheHostExpectsThem) {
  Expected expected[] = {
      {std::make_unique<CVXN27_HeadingFoot_STD>(), "ScaleN27.CVXN27_HeadingFoot_STD", "HeadingFoot", 211, 140, {1, 3, 4, 5, 6}},
      {std::make_unique<CVXN27_RunningMessage_STD>(), "ScaleN27.CVXN27_RunningMessage_STD", "RunningMessage", 213, 100, {3, 4, 5}},
      {std::make_unique<CVXN27_StoreInfo_STD>(), "ScaleN27.CVXN27_StoreInfo_STD", "StoreInfo", 212, 72, {1, 3, 4, 5, 6}},
      {std::make_unique<CVXN27_User_STD>(), "ScaleN27.CVXN27_User_STD", "User", 204, 0, {1, 2, 3, 4, 5, 6}},
      {std::make_unique<CVXN27_User_Brisken>(), "ScaleN27.CVXN27_User_Brisken", "User", 204, 0, {1, 2, 3, 4, 5, 6}},
      {std::make_unique<CVXN27_Delivery_STD>(), "ScaleN27.CVXN27_Delivery_STD", "Delivery", 928, 28, {4, 5, 6}},
      {std::make_unique<CVXN27_VIPInfo_STD>(), "ScaleN27.CVXN27_VIPInfo_STD", "VIPInfo", 911, 114, {4, 6}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.logName);
    EXPECT_STREQ(e.logName, e.command->Name());
    EXPECT_STREQ(e.tableName, e.command->TableName());
    EXPECT_EQ(e.code, e.command->CommandNo());
    EXPECT_EQ(e.recordSize, e.command->RecordSize());
    EXPECT_EQ(0xFFFFFFFFu, e.command->MaxRecordsPerPackage());  // the host's default
    std::string flags;
    for (int n = 1; n <= 6; ++n) flags += e.command->Flag(n) ? '1' : '0';
    std::string wanted(6, '0');
    for (int n : e.flags) wanted[static_cast<size_t>(n - 1)] = '1';
    EXPECT_EQ(wanted, flags);
  }
}

// Each edition lists these commands in this order among its others.
TEST(StoreCommands, EditionListsHoldThemInListOrder) {
  const std::vector<std::string> common = {"ScaleN27.CVXN27_HeadingFoot_STD", "ScaleN27.CVXN27_RunningMessage_STD",
                                           "ScaleN27.CVXN27_StoreInfo_STD"};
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
  for (const auto& [edition, wanted] : editions) {
    std::vector<CVXCommandExecutor*> commands;
    vxn27::AppendEditionCommands(edition, commands);
    std::vector<std::string> listed;
    for (CVXCommandExecutor* command : commands) {
      const std::string name = command->Name();
      for (const char* store : {"HeadingFoot", "RunningMessage", "StoreInfo", "User", "Delivery", "VIPInfo"})
        if (name.starts_with(std::string("ScaleN27.CVXN27_") + store + "_")) listed.push_back(name);
      CVXCommandExecutor::FreeInstance(&command);
    }
    EXPECT_EQ(wanted, listed) << static_cast<int>(edition);
  }
}

}  // namespace
