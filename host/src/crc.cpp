// The host's CRC-16 routine: both kinds share the polynomial 0x1021 and differ only in
// their initial value.
#include <array>
#include <cstddef>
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

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight
// bytes fold in at once. Replies of 534 bytes are checked once a block on both ends of a
// backup, and the block's time is what a store waits for.
using Tables = std::array<std::array<uint16_t, 256>, 8>;
constexpr Tables MakeTables() {
  Tables tables{};
  tables[0] = MakeTable();
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (unsigned byte = 0; byte < 256; ++byte) {
      const uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t CVXCRC::CalcCRC16(const unsigned char* data, int kind, uint32_t length) {
  if (kind != 0 && kind != 1) return 0;
  uint16_t crc = kind == 1 ? kInitialXmodem : kInitialCcittFalse;
  if (data == nullptr) return crc;  // no bytes to read: the CRC of the empty message
  uint32_t i = 0;
  // The running CRC meets the first two bytes of each eight; the other six only shift.
  for (; length - i >= 8; i += 8) {
    crc = static_cast<uint16_t>(kTables[7][((crc >> 8) ^ data[i]) & 0xFF] ^ kTables[6][(crc ^ data[i + 1]) & 0xFF] ^
                                kTables[5][data[i + 2]] ^ kTables[4][data[i + 3]] ^ kTables[3][data[i + 4]] ^
                                kTables[2][data[i + 5]] ^ kTables[1][data[i + 6]] ^ kTables[0][data[i + 7]]);
  }
  for (; i < length; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}
