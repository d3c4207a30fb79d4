#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/edition.h"

namespace {

struct Expected {
  const char* logName;
  const char* table;
  int code;
  uint32_t recordSize;
  uint32_t maxPerPackage;
  std::vector<int> flags;
};

// The direct-exchange commands in every edition's list, in list order, with their settings.
TEST(ExchangeCommands, ListedInEveryEditionWithTheirSettings) {
  const std::vector<Expected> expected = {
      {"ScaleN27.CVXN27_DeviceTime_STD", "DeviceTime", 238, 6, 0xFFFFFFFF, {1, 3, 4}},
      {"ScaleN27.CVXN27_Password_STD", "Password", 800, 8, 1, {4, 5}},
      {"ScaleN27.CVXN27_Firmware_STD", "Firmware", 0, 0, 0xFFFFFFFF, {4}},
      {"ScaleN27.CVXN27_Bram_STD", "Bram", 802, 516, 1, {1, 3, 4}},
  };
  for (vxn27::Edition edition : {vxn27::Edition::Standard, vxn27::Edition::Brisken, vxn27::Edition::Norvale}) {
    std::vector<CVXCommandExecutor*> commands;
    vxn27::AppendEditionCommands(edition, commands);
    size_t next = 0;
    for (CVXCommandExecutor* command : commands) {
      if (next < expected.size() && std::string(command->TableName()) == expected[next].table) {
        const Expected& e = expected[next++];
        SCOPED_TRACE(e.table);
        EXPECT_STREQ(e.logName, command->Name());
        EXPECT_EQ(e.code, command->CommandNo());
        EXPECT_EQ(e.recordSize, command->RecordSize());
        EXPECT_EQ(e.maxPerPackage, command->MaxRecordsPerPackage());
        for (int flag = 1; flag <= 6; ++flag) {
          const bool set = std::find(e.flags.begin(), e.flags.end(), flag) != e.flags.end();
          EXPECT_EQ(set ? 1 : 0, command->Flag(flag)) << "flag " << flag;
        }
      }
      CVXCommandExecutor::FreeInstance(&command);
    }
    EXPECT_EQ(expected.size(), next) << "edition " << static_cast<int>(edition);
  }
}

}  // namespace
