#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/edition.h"
#include "support/command_settings.h"

namespace {

// The direct-exchange commands in every edition's list, in list order, with their settings.
TEST(ExchangeCommands, ListedInEveryEditionWithTheirSettings) {
  const std::vector<vxtest::CommandSettings> expected = {
      vxtest::ExpectedSettings("ScaleN27.CVXN27_DeviceTime_STD"),
      vxtest::ExpectedSettings("ScaleN27.CVXN27_Password_STD"),
      vxtest::ExpectedSettings("ScaleN27.CVXN27_Firmware_STD"),
      vxtest::ExpectedSettings("ScaleN27.CVXN27_Bram_STD"),
  };
  for (vxn27::Edition edition : {vxn27::Edition::Standard, vxn27::Edition::Brisken, vxn27::Edition::Norvale}) {
    std::vector<CVXCommandExecutor*> commands;
    vxn27::AppendEditionCommands(edition, commands);
    size_t next = 0;
    for (CVXCommandExecutor* command : commands) {
      if (next < expected.size() && command->TableName() == expected[next].table) {
        EXPECT_EQ(expected[next++], vxtest::SettingsOf(*command));
      }
      // The loop variable is a copy, so the pointers left in the vector must not be used
      // afterwards.
      CVXCommandExecutor::FreeInstance(&command);
    }
    EXPECT_EQ(expected.size(), next) << "edition " << static_cast<int>(edition);
  }
}

}  // namespace
