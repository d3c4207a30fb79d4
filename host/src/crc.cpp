// The host's CRC-16 routine: both kinds share the polynomial 0x1021 and differ only in
// their initial value.
#include <array>
#include <cstddef>
#include <cstdint>

#include "vxhost/crc.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VXHOST_CRC_CARRYLESS 1
#endif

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

// The CRC of length bytes after the running CRC crc, through the tables.
uint16_t TableCrc(uint16_t crc, const unsigned char* data, uint32_t length) {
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

#ifdef VXHOST_CRC_CARRYLESS

// x^power modulo the polynomial (x^16 + 0x1021), as its 16 low coefficients.
constexpr uint64_t PowerOfX(int power) {
  uint32_t remainder = 1;
  for (int i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x10000 | kPolynomial;
  }
  return remainder;
}

// Folding by carry-less multiplication, sixteen bytes a step: the bytes read so far are kept
// as a 128-bit polynomial that has their CRC, the first byte in its highest coefficients.
// Its upper and lower halves times x^192 and x^128 (modulo the polynomial) move it past the
// next sixteen bytes, which are added in. What is left, sixteen bytes and the last few, goes
// through the tables. The tables alone would touch 4 KB a block, which the system calls
// between two replies push out of the cache.
constexpr uint32_t kFoldBytes = 16;
constexpr uint32_t kFoldMinimum = 2 * kFoldBytes;

#define VXHOST_CRC_TARGET __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as a polynomial, the first byte in the highest coefficients.
VXHOST_CRC_TARGET __m128i BlockAt(const unsigned char* bytes) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

VXHOST_CRC_TARGET uint16_t FoldedCrc(uint16_t initial, const unsigned char* data, uint32_t length) {
  const __m128i powers = _mm_set_epi64x(static_cast<long long>(PowerOfX(192)), static_cast<long long>(PowerOfX(128)));
  // The initial value is the same as added to the first two bytes.
  __m128i folded = _mm_xor_si128(BlockAt(data), _mm_set_epi64x(static_cast<long long>(static_cast<uint64_t>(initial) << 48), 0));
  uint32_t at = kFoldBytes;
  for (; length - at >= kFoldBytes; at += kFoldBytes) {
    folded = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(folded, powers, 0x11), _mm_clmulepi64_si128(folded, powers, 0x00)),
                           BlockAt(data + at));
  }
  alignas(16) unsigned char rest[kFoldBytes];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), BlockAt(reinterpret_cast<const unsigned char*>(&folded)));
  return TableCrc(TableCrc(0, rest, kFoldBytes), data + at, length - at);
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return supported;
}

#endif

}  // namespace

uint16_t CVXCRC::CalcCRC16(const unsigned char* data, int kind, uint32_t length) {
  if (kind != 0 && kind != 1) return 0;
  const uint16_t initial = kind == 1 ? kInitialXmodem : kInitialCcittFalse;
  if (data == nullptr) return initial;  // no bytes to read: the CRC of the empty message
#ifdef VXHOST_CRC_CARRYLESS
  if (length >= kFoldMinimum && CanFold()) return FoldedCrc(initial, data, length);
#endif
  return TableCrc(initial, data, length);
}
