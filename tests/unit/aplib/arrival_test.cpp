// The optimal parser drops a way to a position when the lead its decoder state can still
// win cannot cover its extra cost; that lead must be a true bound, or better streams are lost.
#include "arrival.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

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
  const uint32_t lengths[] = {2,  3,  4,   5,   6,   7,   8,    15,   16,   31,   32,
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

// What settle keeps, written out plainly: every arrival whose lead over the cheapest covers
// its extra cost, in order, and the first cheapest of each kind among them.
struct Settled {
  std::vector<Arrival> kept;
  unsigned best, after_literal, after_match;
};
Settled settle_plainly(const PositionArrivals& set) {
  const Arrival best = set.at(set.best);
  Settled out{{}, 0, PositionArrivals::kNoArrival, PositionArrivals::kNoArrival};
  for (unsigned k = 0; k < set.count; ++k) {
    const Arrival a = set.at(k);
    if (k != set.best && a.cost >= best.cost + state_lead(a.state, best.state)) continue;
    if (k == set.best) out.best = unsigned(out.kept.size());
    unsigned& of_kind = state_after_match(a.state) ? out.after_match : out.after_literal;
    if (of_kind == PositionArrivals::kNoArrival || a.cost < out.kept[of_kind].cost)
      of_kind = unsigned(out.kept.size());
    out.kept.push_back(a);
  }
  return out;
}

// Fills an empty set with `size` arrivals, each of its own state at one of `offsets`, at
// costs from 1000 to 1000 + cost_spread - 1 and lengths up to max_length; a single byte's
// back distance too where `with_back`.
template <size_t N>
void fill_distinct_states(PositionArrivals& set, unsigned size, std::mt19937& rng,
                          const uint32_t (&offsets)[N], uint32_t cost_spread, uint32_t max_length,
                          bool with_back) {
  while (set.count < size) {
    const uint32_t state = decoder_state(offsets[rng() % N], rng() % 2 != 0);
    if (set.cost_of(state) != PositionArrivals::kNone) continue;
    const uint32_t cost = 1000 + uint32_t(rng() % cost_spread);
    set.offer_forced(Arrival{cost, state, 1 + uint32_t(rng() % max_length), uint8_t(rng() % 16),
                             TokenKind(rng() % 5), uint8_t(with_back ? rng() % 16 : 0)});
  }
}

// Sets of every size, with states at few offsets (so that some share the cheapest's offset)
// and costs close together (so that leads decide), settle as written out above.
TEST(ArrivalSettle, KeepsWhatTheLeadsCanStillWin) {
  std::mt19937 rng(11);
  const uint32_t offsets[] = {0, 3, 100, 200, 300, 1500, 5000, 40000, 70000, 200000};
  for (unsigned size = 1; size <= kArrivalsPerPosition; ++size)
    for (int round = 0; round < 300; ++round) {
      PositionArrivals set{};  // reset leaves `best` to the first offer
      set.reset();
      fill_distinct_states(set, size, rng, offsets, 24, 300, true);
      const Settled expected = settle_plainly(set);
      set.settle();
      ASSERT_EQ(set.count, expected.kept.size()) << "size " << size << " round " << round;
      for (unsigned k = 0; k < set.count; ++k) {
        const Arrival a = set.at(k), e = expected.kept[k];
        ASSERT_EQ(a.cost, e.cost);
        ASSERT_EQ(a.state, e.state);
        ASSERT_EQ(a.length, e.length);
        ASSERT_EQ(a.from, e.from);
        ASSERT_EQ(a.kind, e.kind);
        ASSERT_EQ(a.back, e.back);
        ASSERT_EQ(set.saving[k], state_lead(a.state));
      }
      EXPECT_EQ(set.best, expected.best);
      EXPECT_EQ(set.best_after_literal, expected.after_literal);
      EXPECT_EQ(set.best_after_match, expected.after_match);
      EXPECT_EQ(set.cheapest_cost, expected.kept[expected.best].cost);
    }
}

// What offer keeps, written out plainly: one arrival per state, the cheaper of two with the
// same state, and in a full set the first of the dearest makes room for a cheaper newcomer.
struct PlainSet {
  std::vector<Arrival> kept;

  uint32_t cheapest_cost() const {
    uint32_t c = PositionArrivals::kEmptyCost;
    for (const Arrival& a : kept) c = std::min(c, a.cost);
    return c;
  }
  unsigned first_of_cost(uint32_t cost) const {
    unsigned k = 0;
    while (kept[k].cost != cost) ++k;
    return k;
  }
  uint32_t dearest_cost() const {
    uint32_t c = 0;
    for (const Arrival& a : kept) c = std::max(c, a.cost);
    return c;
  }
  void offer(const Arrival& a) {
    if (a.cost >= cheapest_cost() + state_lead(a.state)) return;
    const bool full = kept.size() == kArrivalsPerPosition;
    if (full && a.cost >= dearest_cost()) return;
    for (Arrival& same : kept)
      if (same.state == a.state) {
        if (a.cost < same.cost) same = a;
        return;
      }
    if (!full)
      kept.push_back(a);
    else
      kept[first_of_cost(dearest_cost())] = a;
  }
};

// Offers of few states at close costs (so that states meet again, costs tie and sets fill
// up) leave the set, its cheapest and its dearest as written out above after every one.
TEST(ArrivalOffer, KeepsTheCheapestOnePerStateAndKnowsTheEnds) {
  std::mt19937 rng(5);
  const uint32_t offsets[] = {0, 1, 3, 100, 200, 300, 1500, 5000, 40000, 70000, 200000, 900000};
  for (int round = 0; round < 400; ++round) {
    PositionArrivals set{};
    set.reset();
    PlainSet plain;
    const uint32_t spread = 4 + uint32_t(round % 5) * 6;
    for (int step = 0; step < 80; ++step) {
      const uint32_t state = decoder_state(offsets[rng() % 12], rng() % 2 != 0);
      const Arrival a{1000 + uint32_t(rng() % spread),
                      state,
                      1 + uint32_t(rng() % 300),
                      uint8_t(rng() % 16),
                      TokenKind(rng() % 5),
                      uint8_t(rng() % 16)};
      set.offer(a);
      plain.offer(a);
      ASSERT_EQ(set.count, plain.kept.size()) << "round " << round << " step " << step;
      for (unsigned k = 0; k < set.count; ++k) {
        ASSERT_EQ(set.cost[k], plain.kept[k].cost) << "round " << round << " step " << step;
        ASSERT_EQ(set.state[k], plain.kept[k].state);
        ASSERT_EQ(set.at(k).length, plain.kept[k].length);
      }
      ASSERT_EQ(set.cheapest_cost, plain.cheapest_cost());
      if (set.count == 0) continue;
      ASSERT_EQ(set.best, plain.first_of_cost(plain.cheapest_cost()));
      ASSERT_EQ(set.dearest, plain.first_of_cost(plain.dearest_cost()));
    }
  }
}

// Two sets alike in everything an offer or settle reads.
void expect_same_set(const PositionArrivals& got, const PositionArrivals& want) {
  ASSERT_EQ(got.count, want.count);
  EXPECT_EQ(got.best, want.best);
  EXPECT_EQ(got.dearest, want.dearest);
  EXPECT_EQ(got.cheapest_cost, want.cheapest_cost);
  for (unsigned k = 0; k < want.count; ++k) {
    EXPECT_EQ(got.cost[k], want.cost[k]) << "slot " << k;
    EXPECT_EQ(got.state[k], want.state[k]) << "slot " << k;
    EXPECT_EQ(got.token[k], want.token[k]) << "slot " << k;
    EXPECT_EQ(got.saving[k], want.saving[k]) << "slot " << k;
  }
}

// Steps from a settled set into one that holds arrivals after a match only (none, a few, or
// full, cheaper or dearer than the steps), through offer_step and through offer one by one:
// the same set comes out. The offsets include some alike in their low six bits, and pairs
// after a literal and after a match at one offset, whose steps meet.
TEST(ArrivalSteps, OfferStepLeavesWhatOfferLeaves) {
  std::mt19937 rng(23);
  const uint32_t offsets[] = {0, 3, 64, 67, 100, 128, 1500, 5000, 40000, 70000};
  for (unsigned before : {0u, 1u, 4u, 9u, 15u, 16u})
    for (int shift : {-24, 0, 24})
      for (unsigned size = 1; size <= kArrivalsPerPosition; ++size)
        for (int round = 0; round < 40; ++round) {
          PositionArrivals from{};
          from.reset();
          fill_distinct_states(from, size, rng, offsets, 16, 40, false);
          from.settle();
          PositionArrivals one_by_one;
          one_by_one.reset();
          while (one_by_one.count < before)
            one_by_one.offer(Arrival{uint32_t(1007 + shift) + uint32_t(rng() % 6),
                                     decoder_state(1 + uint32_t(rng() % 3000), true),
                                     2 + uint32_t(rng() % 30), uint8_t(rng() % 16),
                                     TokenKind::Match, 0});
          PositionArrivals stepped = one_by_one;
          const uint32_t bits = rng() % 2 != 0 ? kLiteralBits : kSingleByteBits;
          uint64_t seen = 0;
          for (unsigned k = 0; k < from.count; ++k) {
            const Arrival step{from.cost[k] + bits, from.state[k] & ~1u,   1,
                               uint8_t(k),          TokenKind::SingleByte, uint8_t(rng() % 16)};
            one_by_one.offer(step, from.saving[k]);
            stepped.offer_step(step, from.saving[k], seen);
          }
          SCOPED_TRACE(testing::Message() << "before " << before << " shift " << shift << " size "
                                          << size << " round " << round);
          expect_same_set(stepped, one_by_one);
        }
}

}  // namespace
