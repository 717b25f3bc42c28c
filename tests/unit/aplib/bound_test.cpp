// aP_max_packed_size bounds what aPsafe_pack writes for every input length, for the
// least compressible input and for the most regular one.
#include <gtest/gtest.h>

#include "aplib.h"
#include "test_inputs.h"

namespace {

std::vector<uint32_t> sizes() {
  std::vector<uint32_t> s;
  for (uint32_t n = 0; n <= 70; ++n) s.push_back(n);  // every tag-byte rounding
  for (uint32_t n :
       {127u, 128u, 129u, 255u, 256u, 257u, 1000u, 4095u, 4096u, 4097u, 65535u, 65536u, 65537u})
    s.push_back(n);
  return s;
}

class PackedSizeBound : public testing::TestWithParam<uint32_t> {};

TEST_P(PackedSizeBound, HoldsForRandomAndForEqualBytes) {
  const uint32_t n = GetParam();
  const uint32_t bound = aP_max_packed_size(n);
  for (const Bytes& in : {random_bytes(n, n), repeated_byte(n, 0x5A)}) {
    // Fill the buffer exactly to the bound inside a larger one: nothing may go past it.
    Bytes out(size_t(bound) + 64, 0xEE);
    Bytes work(aP_workmem_size(n));
    const uint32_t packed = aPsafe_pack(in.data(), out.data(), n, work.data(), nullptr, nullptr);
    ASSERT_NE(packed, APLIB_ERROR);
    EXPECT_LE(packed, bound);
    for (size_t i = bound; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "wrote past bound";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackedSizeBound, testing::ValuesIn(sizes()));

// The bound is nine bits a byte plus a few bytes, not a wasteful overestimate.
TEST(PackedSizeBoundValues, CloseToNineBitsAByte) {
  for (uint32_t n : {1u, 100u, 65536u, 1u << 20})
    EXPECT_LE(aP_max_packed_size(n), 24 + (uint64_t(n) * 9 + 7) / 8 + 4) << n;
}

TEST(PackedSizeBoundValues, EmptyIsTheHeaderAlone) { EXPECT_EQ(aP_max_packed_size(0), 24u); }

TEST(PackedSizeBoundValues, NonZeroWorkMemoryForEveryLength) {
  for (uint32_t n : {0u, 1u, 65536u, 1u << 20}) EXPECT_GT(aP_workmem_size(n), 0u);
}

}  // namespace
