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

// Every length around the 8-byte stride and every start alignment.
TEST(Crc32, MatchesBitwiseDefinitionAtEveryLengthAndAlignment) {
  const Bytes data = random_bytes(80, 7);
  for (size_t start = 0; start < 8; ++start)
    for (size_t n = 0; start + n <= data.size(); ++n)
      ASSERT_EQ(aplib::crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n))
          << "start " << start << " length " << n;
}

// The folding paths take over from 128 and 256 bytes and fold 64 or 128 at a time: lengths
// across those steps, with every tail, from unaligned starts.
TEST(Crc32, FoldedLengthsMatchBitwiseDefinition) {
  const Bytes data = random_bytes(2200, 8);
  for (size_t start : {size_t(0), size_t(3)})
    for (size_t n = 100; start + n <= data.size(); n += n < 600 ? 1 : 37)
      ASSERT_EQ(aplib::crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n))
          << "start " << start << " length " << n;
}

}  // namespace
