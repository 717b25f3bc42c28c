// The checksum aPsafe_depack runs twice a block, and the plugin over whole files: the table
// path, the wide path (64-byte lanes, then 16-byte steps, then a byte tail) and the running
// form fed in pieces must all agree with the bitwise definition.
#include "crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "test_inputs.h"

namespace {

// Bit by bit, the way the checksum is defined.
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

TEST(Crc32, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(aplib::crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  EXPECT_EQ(aplib::crc32(nullptr, 0), 0u);
}

// Every length across the table stride and the wide path's thresholds, at every start
// alignment of a 16-byte lane.
TEST(Crc32, MatchesBitwiseDefinitionAtEveryLengthAndAlignment) {
  const Bytes data = random_bytes(420, 11);
  for (size_t start = 0; start < 16; ++start)
    for (size_t n = 0; start + n <= data.size(); ++n)
      ASSERT_EQ(aplib::crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n))
          << "start " << start << " length " << n;
}

TEST(Crc32, LongRunsAndAllOnes) {
  for (uint8_t b : {0x00, 0xFF, 0x5A}) {
    const Bytes run = repeated_byte(65536 + 13, b);
    EXPECT_EQ(aplib::crc32(run.data(), run.size()), crc32_bitwise(run.data(), run.size()));
  }
  const Bytes big = random_bytes(65536, 12);
  EXPECT_EQ(aplib::crc32(big.data(), big.size()), crc32_bitwise(big.data(), big.size()));
}

// A file is checked in reads of any size: the running value carries from piece to piece,
// whichever path (tables or wide) each piece takes.
TEST(Crc32, RunningValueFedInPiecesMatchesOneGo) {
  const Bytes data = random_bytes(1000, 13);
  const uint32_t whole = crc32_bitwise(data.data(), data.size());
  for (size_t first : {0, 1, 63, 64, 127, 128, 129, 500, 871, 872, 1000}) {
    for (size_t second : {0, 1, 128, 200}) {
      if (first + second > data.size()) continue;
      uint32_t crc = aplib::crc32_update(0xFFFFFFFFu, data.data(), first);
      crc = aplib::crc32_update(crc, data.data() + first, second);
      crc = aplib::crc32_update(crc, data.data() + first + second, data.size() - first - second);
      ASSERT_EQ(~crc, whole) << "pieces " << first << " + " << second;
    }
  }
}

// The folding paths take over from 128, 256 and 2048 bytes and fold 64, 128 or 256 at a
// time: lengths across those steps, with every tail, from unaligned starts.
TEST(Crc32, FoldedLengthsMatchBitwiseDefinition) {
  const Bytes data = random_bytes(4700, 8);
  for (size_t start : {size_t(0), size_t(3)})
    for (size_t n = 100; start + n <= data.size(); n += n < 600 ? 1 : 37)
      ASSERT_EQ(aplib::crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n))
          << "start " << start << " length " << n;
}

}  // namespace
