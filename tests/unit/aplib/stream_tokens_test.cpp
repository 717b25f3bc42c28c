// What our streams are made of: the cheap tokens get used, and matches land on the right
// side of every offset threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "stream_checker.h"
#include "test_inputs.h"

namespace {

TokenUse tokens_of(const Bytes& in) {
  const auto decoded = decode_stream(raw_stream(pack_safe(in)));
  EXPECT_TRUE(decoded.has_value());
  if (!decoded) return {};
  EXPECT_EQ(decoded->bytes, in);
  return decoded->use;
}

TEST(StreamTokens, SparseDataUsesZeroAndNearSingleBytes) {
  const TokenUse use = tokens_of(sparse_bytes(20000, 31));
  EXPECT_GT(use.zero_bytes, 20u);
  EXPECT_GT(use.near_bytes, 20u);
}

TEST(StreamTokens, RecordsUseRepeatMatches) {
  const TokenUse use = tokens_of(records(500));
  EXPECT_GT(use.repeats, 100u);
}

TEST(StreamTokens, TextUsesShortAndNormalMatches) {
  const TokenUse use = tokens_of(text(30000, 32));
  EXPECT_GT(use.short_matches, 10u);
  EXPECT_GT(use.matches, 100u);
}

TEST(StreamTokens, RunIsOneLongMatch) {
  const TokenUse use = tokens_of(repeated_byte(60000, 'x'));
  EXPECT_EQ(use.literals, 0u);
  EXPECT_LE(use.matches + use.short_matches + use.near_bytes, 3u);
}

// Random bytes with no zero but for a zero pair 200 bytes back, then at `at` that pair and
// eight bytes copied from 150 back. The pair costs 14 bits either way, as two zero single
// bytes or as a match at 200, and the 150 match after it costs the same after either; the
// stream must take the match, the way of fewer tokens.
TEST(StreamTokens, EqualWaysIntoAMatchTakeTheFewerTokens) {
  const size_t n = 600, at = 400;
  Bytes in = random_bytes(n, 41);
  for (auto& b : in) b = b == 0 ? 1 : b;
  in[at - 200] = in[at - 199] = 0;
  in[at] = in[at + 1] = 0;
  for (size_t i = 2; i < 10; ++i) in[at + i] = in[at + i - 150];
  in[at + 10] = uint8_t(in[at + 10 - 150] % 254 + 1);  // the copy ends there
  in[at + 2] = uint8_t(in[at + 2 - 200] % 254 + 1);    // and the pair's match ends with the pair
  in[at + 2 - 150] = in[at + 2];
  const TokenUse use = tokens_of(in);
  EXPECT_EQ(use.zero_bytes, 2u);  // the first pair, which nothing copies
  EXPECT_NE(std::find(use.match_offsets.begin(), use.match_offsets.end(), 200u),
            use.match_offsets.end());
  EXPECT_NE(std::find(use.match_offsets.begin(), use.match_offsets.end(), 150u),
            use.match_offsets.end());
}

struct Threshold {
  uint32_t distance;
  uint32_t length;     // bytes copied at that distance
  bool worth_a_match;  // whether a match at that distance can carry that length
};

class OffsetThreshold : public testing::TestWithParam<Threshold> {};

TEST_P(OffsetThreshold, ShortestMatchAtEachSideOfTheThreshold) {
  const Threshold t = GetParam();
  const TokenUse use = tokens_of(copy_at_distance(t.distance, t.length, t.distance));
  const bool used = std::find(use.match_offsets.begin(), use.match_offsets.end(), t.distance) !=
                    use.match_offsets.end();
  EXPECT_EQ(used, t.worth_a_match);
}

INSTANTIATE_TEST_SUITE_P(Distances, OffsetThreshold,
                         testing::Values(Threshold{127, 2, true},  // short match
                                         Threshold{127, 4, true}, Threshold{128, 2, true},
                                         Threshold{1279, 2, true}, Threshold{1280, 2, false},
                                         Threshold{1280, 3, true}, Threshold{31999, 3, true},
                                         Threshold{32000, 3, false}, Threshold{32000, 4, true}),
                         [](const testing::TestParamInfo<Threshold>& info) {
                           std::string name = std::to_string(info.param.distance);
                           name += "_len";
                           name += std::to_string(info.param.length);
                           return name;
                         });

// Bytes that never repeat, but for three copied from a near distance to `at`, where a
// nearer distance holds only the first two of them (itself a two-byte copy). The cheapest
// stream has literals but for a short match on that pair and a three-byte short match at
// `at`; any other way costs at least a byte more.
class ShortMatchPastANearerPair : public testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(ShortMatchPastANearerPair, IsTheThreeByteShortMatch) {
  const auto [nearer, farther] = GetParam();
  const size_t n = 220, at = 200;
  Bytes in(n);
  for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i + 1);
  in[at - nearer] = in[at - farther];
  in[at - nearer + 1] = in[at - farther + 1];
  in[at - nearer + 2] = 250;  // a byte found nowhere else
  for (size_t i = 0; i < 3; ++i) in[at + i] = in[at - farther + i];
  const Bytes stream = raw_stream(pack_safe(in));
  const auto decoded = decode_stream(stream);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, in);
  // The first byte, the other literals, the two short matches and the end marker.
  const size_t bits = 8 + 9 * (n - 1 - 5) + 2 * 11 + 11;
  EXPECT_EQ(stream.size(), (bits + 7) / 8);
}

INSTANTIATE_TEST_SUITE_P(Distances, ShortMatchPastANearerPair,
                         testing::Values(std::pair{20u, 60u}, std::pair{3u, 127u},
                                         std::pair{40u, 44u}, std::pair{90u, 100u}));

// Bytes that never repeat, but for `setup` bytes copied to `at` from `distance` back,
// `gap` bytes of their own and then `repeat` more from that distance: a match there, the gap's
// literals and a repeat. A copy of the setup's bytes at `nearer` makes that distance not the
// nearest for them, so the finder does not list it at `at`; the repeat must still be found.
struct SetupCase {
  uint32_t distance, nearer, setup, gap, repeat;
};

class RepeatSetup : public testing::TestWithParam<SetupCase> {};

TEST_P(RepeatSetup, FarOffsetIsSetUpForTheRepeat) {
  const SetupCase c = GetParam();
  const size_t n = 255, at = 242;
  ASSERT_GE(c.distance - c.nearer, c.setup + c.gap + c.repeat);  // the copies stay apart
  ASSERT_LE(c.distance, at);
  ASSERT_LE(at + c.setup + c.gap + c.repeat, n);
  Bytes in(n);
  for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i + 1);
  for (size_t i = 0; i < c.setup; ++i) {
    in[at - c.nearer + i] = in[at - c.distance + i];
    in[at + i] = in[at - c.distance + i];
  }
  for (size_t i = at + c.setup + c.gap; i < at + c.setup + c.gap + c.repeat; ++i)
    in[i] = in[i - c.distance];
  const TokenUse use = tokens_of(in);
  EXPECT_EQ(use.repeats, 1u);
  EXPECT_NE(std::find(use.match_offsets.begin(), use.match_offsets.end(), c.distance),
            use.match_offsets.end());
}

INSTANTIATE_TEST_SUITE_P(Distances, RepeatSetup,
                         testing::Values(SetupCase{100, 40, 3, 1, 3},  // short match setups
                                         SetupCase{110, 70, 2, 2, 4}, SetupCase{60, 20, 3, 2, 3},
                                         SetupCase{90, 50, 3, 3, 5},
                                         SetupCase{200, 150, 3, 3, 3},  // normal match setups
                                         SetupCase{240, 130, 4, 2, 2},
                                         SetupCase{180, 140, 2, 1, 6}),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                           const SetupCase& c = info.param;
                           return "at" + std::to_string(c.distance) + "_gap" +
                                  std::to_string(c.gap);
                         });

// The optimal parser never does worse than the greedy one.
TEST(StreamTokens, OptimalIsNoLongerThanGreedy) {
  for (const Bytes& in : {text(40000, 33), records(900), sparse_bytes(30000, 34)}) {
    const size_t optimal = pack_safe_with(in, aplib::Parser::Optimal).size();
    const size_t greedy = pack_safe_with(in, aplib::Parser::Greedy).size();
    EXPECT_LE(optimal, greedy);
  }
}

}  // namespace
