// The host's CRC-16 kinds, by their published check values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Inputs of every length up to a long reply's, short and long, agree with the polynomial
// worked bit by bit.
TEST(Crc, InputsOfEveryLengthAgreeWithTheBitwiseDefinition) {
  std::vector<unsigned char> bytes(600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  for (uint32_t length = 0; length <= bytes.size(); ++length) {
    for (int kind : {0, 1}) {
      uint16_t crc = kind == 1 ? 0x0000 : 0xFFFF;
      for (uint32_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      EXPECT_EQ(crc, CVXCRC::CalcCRC16(bytes.data(), kind, length)) << "kind " << kind << ", length " << length;
    }
  }
}
