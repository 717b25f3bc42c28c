// The checksum aPsafe_depack runs twice a block: the wide path (64-byte lanes, then 16-byte
// steps, then a byte tail) must agree with the bitwise definition everywhere.
#include <gtest/gtest.h>

#include "crc32.h"
#include "test_inputs.h"

namespace {

uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

TEST(DepackChecksum, WidePathMatchesBitwiseAtEveryLengthAndAlignment) {
  const Bytes data = random_bytes(420, 11);
  for (size_t start = 0; start < 16; ++start)
    for (size_t n = 0; start + n <= data.size(); ++n)
      ASSERT_EQ(aplib::crc32(data.data() + start, n), crc32_bitwise(data.data() + start, n))
          << "start " << start << " length " << n;
}

TEST(DepackChecksum, LongRunsAndAllOnes) {
  for (uint8_t b : {0x00, 0xFF, 0x5A}) {
    const Bytes run = repeated_byte(65536 + 13, b);
    EXPECT_EQ(aplib::crc32(run.data(), run.size()), crc32_bitwise(run.data(), run.size()));
  }
  const Bytes big = random_bytes(65536, 12);
  EXPECT_EQ(aplib::crc32(big.data(), big.size()), crc32_bitwise(big.data(), big.size()));
}

}  // namespace
