// The settings every table command of every edition gives the host, in one table that the
// tests of the edition lists and of each table compare against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vxhost/executor.h"

namespace vxtest {

// A command's settings as the host reads them.
struct CommandSettings {
  std::string logName;
  std::string table;
  int code;
  uint32_t recordSize;
  uint32_t maxPerPackage;
  std::string flags;  // flag bytes 1 to 6, '1' where set
  bool operator==(const CommandSettings&) const = default;
};

inline void PrintTo(const CommandSettings& settings, std::ostream* out) {
  *out << settings.logName << " " << settings.table << " " << settings.code << " " << settings.recordSize << " "
       << settings.maxPerPackage << " " << settings.flags;
}

// A command that sets no per-package maximum keeps the host base's initial value.
inline constexpr uint32_t kHostMaximum = 0xFFFFFFFFu;

// Every command of every edition; a code or record size that a command leaves alone keeps
// the host base's 0.
inline const std::vector<CommandSettings>& EveryCommandsSettings() {
  static const std::vector<CommandSettings> settings = {
      {"ScaleN27.CVXN27_Item_STD", "Item", 207, 68, 8, "111111"},
      {"ScaleN27.CVXN27_Item_Norvale", "Item", 207, 68, 8, "111111"},
      {"ScaleN27.CVXN27_HeadingFoot_STD", "HeadingFoot", 211, 140, kHostMaximum, "101111"},
      {"ScaleN27.CVXN27_Tare_STD", "Tare", 215, 6, kHostMaximum, "111100"},
      {"ScaleN27.CVXN27_PresetDefinition_STD", "PresetDefinition", 216, 14, kHostMaximum, "100100"},
      {"ScaleN27.CVXN27_DeviceTime_STD", "DeviceTime", 238, 6, kHostMaximum, "101100"},
      {"ScaleN27.CVXN27_Password_STD", "Password", 800, 8, 1, "000110"},
      {"ScaleN27.CVXN27_RunningMessage_STD", "RunningMessage", 213, 100, kHostMaximum, "001110"},
      {"ScaleN27.CVXN27_Firmware_STD", "Firmware", 0, 0, kHostMaximum, "000100"},
      {"ScaleN27.CVXN27_SpecialPrice_STD", "SpecialPrice", 223, 54, 1, "000101"},
      {"ScaleN27.CVXN27_StoreInfo_STD", "StoreInfo", 212, 72, kHostMaximum, "101111"},
      {"ScaleN27.CVXN27_MemberPrice_STD", "MemberPrice", 926, 10, 8, "000111"},
      {"ScaleN27.CVXN27_MemberPrice_Norvale", "MemberPrice", 926, 8, 8, "000111"},
      {"ScaleN27.CVXN27_PaymentMethod_STD", "PaymentMethod", 921, 50, 1, "000111"},
      {"ScaleN27.CVXN27_PaymentMethod_Norvale", "PaymentMethod", 921, 21, 1, "000111"},
      {"ScaleN27.CVXN27_User_STD", "User", 204, 0, kHostMaximum, "111111"},
      {"ScaleN27.CVXN27_User_Brisken", "User", 204, 0, kHostMaximum, "111111"},
      {"ScaleN27.CVXN27_Bram_STD", "Bram", 802, 516, 1, "101100"},
      {"ScaleN27.CVXN27_Delivery_STD", "Delivery", 928, 28, kHostMaximum, "000111"},
      {"ScaleN27.CVXN27_VIPInfo_STD", "VIPInfo", 911, 114, kHostMaximum, "000101"},
  };
  return settings;
}

// The expected settings of the command with this log name; a test failure when the table
// has none.
inline CommandSettings ExpectedSettings(std::string_view logName) {
  for (const CommandSettings& settings : EveryCommandsSettings())
    if (settings.logName == logName) return settings;
  ADD_FAILURE() << "no settings for " << logName;
  return {};
}

// The settings a command gives the host.
inline CommandSettings SettingsOf(const CVXCommandExecutor& command) {
  std::string flags;
  // A flag byte other than 0 or 1 shows as its own digit (9 for any above), so it differs too.
  for (int flag = 1; flag <= CVXCommandExecutor::kFlagCount; ++flag)
    flags += static_cast<char>('0' + std::min<int>(command.Flag(flag), 9));
  return {command.Name(), command.TableName(), command.CommandNo(), command.RecordSize(), command.MaxRecordsPerPackage(), flags};
}

}  // namespace vxtest
