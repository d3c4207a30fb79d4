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
// bytes fold in at once. Used where carry-less multiplication is not there, and for inputs
// shorter than one sixteen-byte step.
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

// The quotient of x^64 by the polynomial, for the reduction of 64 bits to the CRC.
constexpr uint64_t QuotientOfX64() {
  // Long division of x^64 by x^16 + 0x1021: the quotient has degree 48.
  uint64_t quotient = 0;
  uint64_t remainder[2] = {0, 1};  // x^64 as two words, low first
  for (int bit = 64; bit >= 16; --bit) {
    const bool set = bit == 64 ? remainder[1] & 1 : (remainder[0] >> bit) & 1;
    if (!set) continue;
    quotient |= uint64_t{1} << (bit - 16);
    if (bit == 64) remainder[1] ^= 1;
    else remainder[0] ^= uint64_t{1} << bit;
    remainder[0] ^= static_cast<uint64_t>(kPolynomial) << (bit - 16);
  }
  return quotient;
}

// Folding by carry-less multiplication: the bytes read so far are kept as a 128-bit
// polynomial that has their CRC, the first byte in its highest coefficients. Its upper and
// lower halves times x^(n+64) and x^n (modulo the polynomial) move it past the next n bits,
// which are added in. Four such polynomials side by side take 64 bytes a step, so that the
// multiplications of one step do not wait for each other; the last bytes short of sixteen
// join through a shuffle, and the 128 bits are reduced to the CRC by two more folds and a
// Barrett reduction. The tables would touch 4 KB a reply, which the system calls between two
// replies push out of the cache.
constexpr uint32_t kFoldBytes = 16;
constexpr uint32_t kStripeBytes = 4 * kFoldBytes;

#define VXHOST_CRC_TARGET __attribute__((target("pclmul,avx")))

// The multipliers of a fold past n bits, x^(n+64) in the upper half and x^n in the lower.
template <int kBits>
VXHOST_CRC_TARGET inline __m128i FoldPowers() {
  constexpr uint64_t kUpper = PowerOfX(kBits + 64);
  constexpr uint64_t kLower = PowerOfX(kBits);
  return _mm_set_epi64x(static_cast<long long>(kUpper), static_cast<long long>(kLower));
}

// Sixteen bytes as a polynomial, the first byte in the highest coefficients.
VXHOST_CRC_TARGET inline __m128i BlockAt(const unsigned char* bytes) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

// folded times x^n, modulo the polynomial, in 80 bits.
VXHOST_CRC_TARGET inline __m128i Fold(__m128i folded, __m128i powers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(folded, powers, 0x11), _mm_clmulepi64_si128(folded, powers, 0x00));
}

// Shuffle masks over a sliding window: read at 16 - k, a mask moves a register's bytes up
// by k places, its lowest k bytes marked (pshufb clears them, a blend takes them from its
// other register); read at 32 - k, it moves them down by 16 - k places.
alignas(16) constexpr unsigned char kShifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The CRC of length bytes, sixteen or more, from the initial value.
VXHOST_CRC_TARGET uint16_t FoldedCrc(uint16_t initial, const unsigned char* data, uint32_t length) {
  const __m128i by16 = FoldPowers<128>();
  // The initial value is the same as added to the first two bytes.
  __m128i folded = _mm_xor_si128(BlockAt(data), _mm_set_epi64x(static_cast<long long>(static_cast<uint64_t>(initial) << 48), 0));
  uint32_t at = kFoldBytes;
  if (length >= kStripeBytes) {
    const __m128i by64 = FoldPowers<512>();
    __m128i second = BlockAt(data + kFoldBytes);
    __m128i third = BlockAt(data + 2 * kFoldBytes);
    __m128i fourth = BlockAt(data + 3 * kFoldBytes);
    for (at = kStripeBytes; length - at >= kStripeBytes; at += kStripeBytes) {
      folded = _mm_xor_si128(Fold(folded, by64), BlockAt(data + at));
      second = _mm_xor_si128(Fold(second, by64), BlockAt(data + at + kFoldBytes));
      third = _mm_xor_si128(Fold(third, by64), BlockAt(data + at + 2 * kFoldBytes));
      fourth = _mm_xor_si128(Fold(fourth, by64), BlockAt(data + at + 3 * kFoldBytes));
    }
    folded = _mm_xor_si128(Fold(folded, by16), second);
    folded = _mm_xor_si128(Fold(folded, by16), third);
    folded = _mm_xor_si128(Fold(folded, by16), fourth);
  }
  for (; length - at >= kFoldBytes; at += kFoldBytes) folded = _mm_xor_si128(Fold(folded, by16), BlockAt(data + at));
  // The last k bytes short of sixteen: the folded bytes and they are sixteen + k bytes, of
  // which the last sixteen (the lower 16 - k folded and the k, read as the input's last
  // sixteen) are a block and the first k are folded past it.
  if (const uint32_t rest = length - at; rest != 0) {
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + kFoldBytes - rest));
    const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + 2 * kFoldBytes - rest));
    const __m128i block = _mm_blendv_epi8(_mm_shuffle_epi8(folded, up), BlockAt(data + length - kFoldBytes), up);
    folded = _mm_xor_si128(Fold(_mm_shuffle_epi8(folded, down), by16), block);
  }
  // The CRC is the 128 bits times x^16 modulo the polynomial: the upper half times x^80 and
  // the lower times x^16 give 80 bits, whose upper 16 times x^64 bring them to 64.
  constexpr uint64_t kX64 = PowerOfX(64);
  constexpr uint64_t kX80 = PowerOfX(80);
  const __m128i powers = _mm_set_epi64x(static_cast<long long>(kX64), static_cast<long long>(kX80));
  const __m128i eighty = _mm_xor_si128(_mm_clmulepi64_si128(folded, powers, 0x01), _mm_slli_si128(_mm_move_epi64(folded), 2));
  const __m128i sixtyFour = _mm_xor_si128(_mm_clmulepi64_si128(eighty, powers, 0x11), _mm_move_epi64(eighty));
  // Barrett: the quotient by the polynomial is the upper 48 bits times the quotient of x^64,
  // moved down by 48; the remainder is what its product with the polynomial leaves.
  constexpr uint64_t kQuotient = QuotientOfX64();
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kPolynomial), static_cast<long long>(kQuotient));
  const __m128i quotient = _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_epi64(sixtyFour, 16), barrett, 0x00), 6);
  const __m128i remainder = _mm_xor_si128(sixtyFour, _mm_clmulepi64_si128(quotient, barrett, 0x10));
  return static_cast<uint16_t>(_mm_cvtsi128_si32(remainder));
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx");
  return supported;
}

#endif

}  // namespace

uint16_t CVXCRC::CalcCRC16(const unsigned char* data, int kind, uint32_t length) {
  if (kind != 0 && kind != 1) return 0;
  const uint16_t initial = kind == 1 ? kInitialXmodem : kInitialCcittFalse;
  if (data == nullptr) return initial;  // no bytes to read: the CRC of the empty message
#ifdef VXHOST_CRC_CARRYLESS
  if (length >= kFoldBytes && CanFold()) return FoldedCrc(initial, data, length);
#endif
  return TableCrc(initial, data, length);
}
