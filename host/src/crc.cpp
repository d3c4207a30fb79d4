// The host's CRC-16 routine: both kinds share the polynomial 0x1021 and differ only in
// their initial value.
#include <array>
#include <cstdint>

#include "vxhost/crc.h"

namespace {

constexpr uint16_t kPolynomial = 0x1021;
constexpr uint16_t kInitialXmodem = 0x0000;        // kind 1
constexpr uint16_t kInitialCcittFalse = 0xFFFF;    // kind 0

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t CVXCRC::CalcCRC16(const unsigned char* data, int kind, uint32_t length) {
  if (kind != 0 && kind != 1) return 0;
  uint16_t crc = kind == 1 ? kInitialXmodem : kInitialCcittFalse;
  if (data == nullptr) return crc;  // no bytes to read: the CRC of the empty message
  for (uint32_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}
