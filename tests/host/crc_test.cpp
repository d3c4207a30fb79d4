// The host's CRC-16 kinds, by their published check values.
#include <gtest/gtest.h>

#include <cstdint>

#include "vxhost/crc.h"

TEST(Crc, CheckValuesOfEachKind) {
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  struct Case {
    int kind;
    uint16_t checkValue;
    uint16_t emptyValue;
  };
  const Case cases[] = {
      {1, 0x31C3, 0x0000},  // CRC-16/XMODEM
      {0, 0x29B1, 0xFFFF},  // CRC-16/CCITT-FALSE
      {2, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVXCRC::CalcCRC16(check, c.kind, 9), c.checkValue) << "kind " << c.kind;
    EXPECT_EQ(CVXCRC::CalcCRC16(check, c.kind, 0), c.emptyValue) << "kind " << c.kind;
  }
}
