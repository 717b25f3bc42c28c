// The optimal parser drops a way to a position when the lead its decoder state can still
// win cannot cover its extra cost; that lead must be a true bound, or better streams are lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "arrival.h"
#include "stream_checker.h"
#include "test_inputs.h"

namespace {

using namespace aplib;

// The cheapest way to code `length` bytes that a repeat of `offset` would cover, without
// that repeat and right after a literal: a normal match, a short match or literals.
uint32_t cheapest_without_repeat(uint32_t offset, uint32_t length) {
  uint32_t best = length * kLiteralBits;
  if (offset <= kShortMatchMaxOffset && length <= kShortMatchMaxLength)
    best = std::min(best, kShortMatchBits);
  if (length >= min_match_length(offset)) best = std::min(best, match_bits(offset, length, false));
  return best;
}

std::vector<uint32_t> offsets_to_check() {
  std::vector<uint32_t> offsets;
  for (uint32_t o = 1; o <= 70000; ++o) offsets.push_back(o);
  for (uint32_t o = 1u << 17; o < kMaxInputLength; o <<= 1)
    for (uint32_t d : {o - 257, o - 1, o, o + 255, o + 256}) offsets.push_back(d);
  return offsets;
}

TEST(ArrivalLead, CoversEveryRepeatSaving) {
  const uint32_t lengths[] = {2,  3,  4,   5,   6,   7,   8,   15,  16,   31,  32,
                              63, 64, 127, 128, 255, 256, 1000, 4095, 4096, 65535};
  for (uint32_t offset : offsets_to_check()) {
    const uint32_t lead = state_lead(decoder_state(offset, false));
    for (uint32_t length : lengths) {
      const uint32_t saving = cheapest_without_repeat(offset, length) - repeat_bits(length);
      ASSERT_LE(saving, lead) << "offset " << offset << " length " << length;
    }
    // The same offset after a match saves at most the cheaper code of the next match.
    const uint32_t after_match = decoder_state(offset, true);
    for (uint32_t length : lengths) {
      if (length < min_match_length(offset)) continue;
      const uint32_t saving = match_bits(offset, length, false) - match_bits(offset, length, true);
      ASSERT_LE(saving, state_lead(after_match, decoder_state(offset, false)))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(ArrivalLead, NoLeadOverTheSameState) {
  for (uint32_t offset : {0u, 1u, 200u, 5000u, 40000u})
    for (bool after_match : {false, true}) {
      const uint32_t s = decoder_state(offset, after_match);
      EXPECT_EQ(state_lead(s, s), 0u);
    }
}

// A long copy that runs over the border between two parsing segments comes out as one
// match, and the repeat the parser keeps after it still works.
TEST(ArrivalLead, LongCopyOverSegmentBorder) {
  Bytes in = random_bytes(30000, 7);
  for (uint32_t i = 0; i < 8000; ++i) in.push_back(in[i]);
  for (uint32_t i = 0; i < 3; ++i) in.push_back(uint8_t(0xA0 + i));
  for (uint32_t i = 0; i < 2000; ++i) in.push_back(in[in.size() - 30003]);
  const auto decoded = decode_stream(raw_stream(pack_safe(in)));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, in);
  EXPECT_GT(decoded->use.repeats, 0u);
  EXPECT_LT(raw_stream(pack_safe(in)).size(), 30000u * 9 / 8 + 64);
}

}  // namespace
