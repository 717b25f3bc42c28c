#include "crc32.h"

#include <array>
#include <cstring>

#include "portability.h"

#if APLIB_X86_64
#include <immintrin.h>

#include "cpu_features.h"
#define APLIB_CRC_CLMUL 1
// GCC cannot keep 32-byte vectors it spills aligned on the Win64 stack, so there the
// 16-byte lanes stay.
#if !defined(_WIN32)
#define APLIB_CRC_VPCLMUL 1
#endif
#endif

namespace aplib {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr unsigned kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// tables[k][b] is the CRC of byte b followed by k zero bytes, so sixteen bytes can be
// folded in at once.
constexpr Tables make_tables() {
  Tables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
    tables[0][b] = crc;
  }
  for (unsigned k = 1; k < kSlices; ++k)
    for (uint32_t b = 0; b < 256; ++b)
      tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFFu];
  return tables;
}

constexpr Tables kTables = make_tables();

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The table method from register value crc (not complemented here).
uint32_t crc32_tables(uint32_t crc, const uint8_t* data, size_t size) {
  const auto& t = kTables;
  for (; size >= 16; data += 16, size -= 16) {
    const uint32_t w0 = load_le32(data) ^ crc;
    const uint32_t w1 = load_le32(data + 4);
    const uint32_t w2 = load_le32(data + 8);
    const uint32_t w3 = load_le32(data + 12);
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
  }
  for (; size > 0; ++data, --size) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFFu];
  return crc;
}

#ifdef APLIB_CRC_CLMUL

// x^e mod P, P = x^32 + ... in the usual (unreflected) bit order, then mirrored into the
// 64-bit lane order carry-less multiplication sees: bit i stands for x^(63 - i).
constexpr uint64_t fold_constant(unsigned e) {
  uint64_t r = 1;  // x^0
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if (r & (uint64_t(1) << 32)) r ^= 0x104C11DB7ull;
  }
  uint64_t m = 0;
  for (unsigned j = 0; j < 64; ++j)
    if (r & (uint64_t(1) << j)) m |= uint64_t(1) << (63 - j);
  return m;
}

// A 16-byte lane holds the polynomial H x^64 + L (H its first eight bytes). Moving it D bits
// further down the message multiplies it by x^D; the product of two lanes carries one extra
// factor x, hence the exponents one lower.
struct FoldPair {
  uint64_t high, low;
};
constexpr FoldPair fold_pair(unsigned d) { return {fold_constant(63 + d), fold_constant(d - 1)}; }

constexpr FoldPair kFold512 = fold_pair(512);
constexpr FoldPair kFold128 = fold_pair(128);

APLIB_TARGET_PCLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Four lanes folded 64 bytes at a time, joined into one, which keeps folding 16 bytes at a
// time; the last lane and the tail go through the tables. Needs size >= 64.
APLIB_TARGET_PCLMUL uint32_t crc32_clmul(uint32_t crc, const uint8_t* data, size_t size) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i k512 = _mm_set_epi64x(int64_t(kFold512.low), int64_t(kFold512.high));
  const __m128i k128 = _mm_set_epi64x(int64_t(kFold128.low), int64_t(kFold128.high));
  // The register value enters as a change to the first four bytes.
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64) {
    x0 = fold(x0, k512, load(data));
    x1 = fold(x1, k512, load(data + 16));
    x2 = fold(x2, k512, load(data + 32));
    x3 = fold(x3, k512, load(data + 48));
  }
  __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
  for (; size >= 16; data += 16, size -= 16) x = fold(x, k128, load(data));
  alignas(16) uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
  return crc32_tables(crc32_tables(0, lane, 16), data, size);
}

#ifdef APLIB_CRC_VPCLMUL

constexpr FoldPair kFold1024 = fold_pair(1024);

APLIB_TARGET_VPCLMUL inline __m256i load_wide(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

APLIB_TARGET_VPCLMUL inline __m256i fold_wide(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
      next);
}

// The same with eight 16-byte lanes, two to a register, folded 128 bytes at a time: twice
// the data per multiplication. Takes and answers the register value (not complemented), the
// start value entering as a change to the first four bytes. Needs size >= 128.
APLIB_TARGET_VPCLMUL uint32_t crc32_vpclmul(uint32_t crc, const uint8_t* data, size_t size) {
  const __m256i k1024 = _mm256_set_epi64x(int64_t(kFold1024.low), int64_t(kFold1024.high),
                                          int64_t(kFold1024.low), int64_t(kFold1024.high));
  const __m128i k128 = _mm_set_epi64x(int64_t(kFold128.low), int64_t(kFold128.high));
  __m256i x[4] = {
      _mm256_xor_si256(load_wide(data), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, int(crc))),
      load_wide(data + 32), load_wide(data + 64), load_wide(data + 96)};
  data += 128;
  size -= 128;
  for (; size >= 128; data += 128, size -= 128)
    for (int i = 0; i < 4; ++i) x[i] = fold_wide(x[i], k1024, load_wide(data + 32 * i));
  // The lanes in stream order, joined into one.
  __m128i lane = _mm256_castsi256_si128(x[0]);
  lane = fold(lane, k128, _mm256_extracti128_si256(x[0], 1));
  for (int i = 1; i < 4; ++i) {
    lane = fold(lane, k128, _mm256_castsi256_si128(x[i]));
    lane = fold(lane, k128, _mm256_extracti128_si256(x[i], 1));
  }
  for (; size >= 16; data += 16, size -= 16)
    lane = fold(lane, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
  return crc32_tables(crc32_tables(0, bytes, 16), data, size);
}

constexpr FoldPair kFold2048 = fold_pair(2048);

APLIB_TARGET_VPCLMUL512 inline __m512i load_widest(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// The same with sixteen lanes, four to a register, folded 256 bytes at a time; the three
// terms of a fold joined in one step. Needs size >= 256.
APLIB_TARGET_VPCLMUL512 uint32_t crc32_vpclmul512(uint32_t crc, const uint8_t* data, size_t size) {
  const auto lo = int64_t(kFold2048.low), hi = int64_t(kFold2048.high);
  const __m512i k2048 = _mm512_set_epi64(lo, hi, lo, hi, lo, hi, lo, hi);
  const __m128i k128 = _mm_set_epi64x(int64_t(kFold128.low), int64_t(kFold128.high));
  __m512i x[4] = {_mm512_xor_si512(load_widest(data), _mm512_maskz_set1_epi32(1, int(crc))),
                  load_widest(data + 64), load_widest(data + 128), load_widest(data + 192)};
  data += 256;
  size -= 256;
  for (; size >= 256; data += 256, size -= 256)
    for (int i = 0; i < 4; ++i)
      x[i] = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x[i], k2048, 0x00),
                                       _mm512_clmulepi64_epi128(x[i], k2048, 0x11),
                                       load_widest(data + 64 * i), 0x96);
  // The lanes in stream order, joined into one. (GCC 12's plain extract and cast leave
  // part of their result undefined and warn; the zero-masking extract does not.)
  const auto lane_of = [](__m512i v, int j) APLIB_TARGET_VPCLMUL512 {
    switch (j) {
      case 0:
        return _mm512_maskz_extracti32x4_epi32(0xF, v, 0);
      case 1:
        return _mm512_maskz_extracti32x4_epi32(0xF, v, 1);
      case 2:
        return _mm512_maskz_extracti32x4_epi32(0xF, v, 2);
      default:
        return _mm512_maskz_extracti32x4_epi32(0xF, v, 3);
    }
  };
  __m128i lane = lane_of(x[0], 0);
  for (int i = 0; i < 4; ++i)
    for (int j = i == 0 ? 1 : 0; j < 4; ++j) lane = fold(lane, k128, lane_of(x[i], j));
  for (; size >= 16; data += 16, size -= 16)
    lane = fold(lane, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
  return crc32_tables(crc32_tables(0, bytes, 16), data, size);
}

bool have_vpclmul512() {
  static const bool yes = cpu_has_vpclmul_avx512();
  return yes;
}

bool have_vpclmul() {
  static const bool yes = cpu_has_vpclmul_avx2();
  return yes;
}

#endif

bool have_clmul() {
  static const bool yes = cpu_has_pclmul();
  return yes;
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef APLIB_CRC_VPCLMUL
  if (size >= 2048 && have_vpclmul512()) return crc32_vpclmul512(crc, data, size);
  if (size >= 256 && have_vpclmul()) return crc32_vpclmul(crc, data, size);
#endif
#ifdef APLIB_CRC_CLMUL
  if (size >= 128 && have_clmul()) return crc32_clmul(crc, data, size);
#endif
  return crc32_tables(crc, data, size);
}

uint32_t crc32(const uint8_t* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }

}  // namespace aplib
