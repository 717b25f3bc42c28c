// The ways the optimal parser has found to reach one position: for each, its price so far
// and the decoder state it leaves. Stored field by field, so that looking a state up reads
// one short array.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "portability.h"
#if APLIB_SSE2
#include <emmintrin.h>
#endif

#include "bits.h"
#include "check.h"
#include "token.h"

namespace aplib {

// Ways kept per position, cheapest first, each with its own decoder state.
constexpr uint32_t kArrivalsPerPosition = 16;

// The decoder state after a token: the last match offset (0 before any match) and whether
// the token was a match.
inline uint32_t decoder_state(uint32_t rep, bool last_was_match) {
  return rep << 1 | uint32_t(last_was_match);
}
inline uint32_t state_rep(uint32_t state) { return state >> 1; }
inline bool state_after_match(uint32_t state) { return (state & 1u) != 0; }

// One way to arrive somewhere: the token that gets there and where it comes from.
struct Arrival {
  uint32_t cost;    // bits from the start of the segment
  uint32_t state;   // decoder state after the token
  uint32_t length;  // bytes the token covers, 0 at the segment's start
  uint8_t from;     // arrival index at the position the token starts from
  TokenKind kind;
  uint8_t back;  // a single byte's back distance
};

// The most a repeat of `rep` can save over reaching the same bytes without it: a normal
// match at that offset, or literals where no normal match is that short.
constexpr uint32_t repeat_saving(uint32_t rep) {
  if (rep == 0) return 0;
  if (rep < 1280) return rep < 256 ? 8 : 10;
  const uint32_t match = gamma_bits((rep >> 8) + 3) + 6;
  const uint32_t literals = rep < 32000 ? 12 : 21;  // 2 or 3 literals against a repeat
  return match > literals ? match : literals;
}

// The most an arrival with state `a` can save later over one with state `b`: after the
// first match both paths share the decoder state, so only that first token differs.
inline uint32_t state_lead(uint32_t a, uint32_t b) {
  if (state_rep(a) != state_rep(b) || (!state_after_match(a) && state_after_match(b)))
    return std::max(repeat_saving(state_rep(a)), state_after_match(a) ? 2u : 0u);
  return state_after_match(a) && !state_after_match(b) ? 2u : 0u;
}
// The same against any state.
inline uint32_t state_lead(uint32_t a) {
  return std::max(repeat_saving(state_rep(a)), state_after_match(a) ? 2u : 0u);
}

// The set bits of a 16-bit mask, counted in place: std::popcount is a library call where
// the build does not assume the popcnt instruction.
constexpr unsigned bits_set16(uint32_t x) {
  x = x - (x >> 1 & 0x5555u);
  x = (x & 0x3333u) + (x >> 2 & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}
static_assert(bits_set16(0) == 0 && bits_set16(0xFFFF) == 16 && bits_set16(0xA5C3) == 8);

// In no particular order; the dearest is known so a full set can drop it. What an offer
// reads first (the cheapest cost, the count) shares the first cache line with the states,
// so an offer turned away touches one line.
struct alignas(64) PositionArrivals {
  uint32_t cheapest_cost;
  uint8_t count;
  uint8_t dearest;
  bool parsed;  // expanded (positions inside a match taken whole are not)
  // Once the position is parsed: its cheapest arrival after a literal and after a match
  // (kNoArrival: none), where normal matches start from.
  static constexpr uint8_t kNoArrival = 0xFF;
  uint8_t best_after_literal;
  uint8_t best_after_match;
  uint8_t best;  // the cheapest arrival, the first of equals (kept up by every offer)
  // Bits of the literals or single bytes for every position from the start of the run of
  // parsed positions this one is in up to here (differences tell a gap's cost).
  uint32_t step_bits;
  alignas(16) uint32_t state[kArrivalsPerPosition];
  uint32_t cost[kArrivalsPerPosition];
  // The token's length less one (lengths run 1..kSegmentLength), from, kind and back in
  // one word, so that an offer taken writes it with one store.
  uint32_t token[kArrivalsPerPosition];
  // state_lead of each arrival's state, which is repeat_saving of its offset (a match
  // always leaves an offset, whose saving is more than an after-match state's 2 bits).
  // A byte would hold it, but with 16-bit entries the packer runs 1-2 % faster at the
  // same instruction count.
  alignas(16) uint16_t saving[kArrivalsPerPosition];

  Arrival at(unsigned k) const {
    const uint32_t t = token[k];
    return Arrival{
        cost[k],         state[k], (t & 0xFFFFu) + 1, uint8_t(t >> 16), TokenKind((t >> 24) & 0xF),
        uint8_t(t >> 28)};
  }

  // What cheapest_cost holds while the set is empty: no offer is turned away for its cost.
  static constexpr uint32_t kEmptyCost = 0x7FFFFFFFu;

  void reset() {
    count = 0;
    dearest = 0;
    cheapest_cost = kEmptyCost;
    parsed = false;
    best_after_literal = best_after_match = kNoArrival;
    step_bits = 0;  // where each run of parsed positions starts: the segment's, a long match's end
  }

  // The cost of the arrival with this state, or kNone; looked up as offers look it up.
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t cost_of(uint32_t wanted) const {
    const uint32_t same = states_equal_to(wanted, count) & ((1u << count) - 1);
    return same != 0 ? cost[std::countr_zero(same)] : kNone;
  }

  // Fixes best_after_literal and best_after_match; the set is final by then.
  void settle() {
    keep_worthy();
    note_cheapest_of_each_kind(count);
  }

  // settle, but for best_after_literal and best_after_match: for a caller that goes over
  // the arrivals anyway and notes them on the way.
  void keep_worthy() {
    parsed = true;
    if (count == 1) return;    // often so where one way leads far ahead: nothing to drop
    const unsigned n = count;  // the moves' byte stores could be taken to change count
    const unsigned first_cheapest = best;
    const uint32_t keep = worth_keeping(n) | 1u << first_cheapest;
    // Seldom anything to drop: offers far behind the cheapest were turned away already.
    if (keep != (1u << n) - 1) {
      best = uint8_t(bits_set16(keep & ((1u << first_cheapest) - 1)));
      // The kept ones close up in order.
      unsigned kept = 0;
      for (uint32_t rest = keep; rest != 0; rest &= rest - 1, ++kept) {
        const unsigned k = unsigned(std::countr_zero(rest));
        if (kept != k) move(kept, k);
      }
      count = uint8_t(kept);
    }
  }

  void start(const Arrival& a) {
    count = 1;
    dearest = 0;
    best = 0;
    cheapest_cost = a.cost;
    put(0, a, state_lead(a.state));
  }

  unsigned cheapest() const {
    unsigned lowest = 0;
    for (unsigned k = 1; k < count; ++k)
      if (cost[k] < cost[lowest]) lowest = k;
    return lowest;
  }

  // offer(a, lead) for a step (a state after a literal) into a set whose arrivals before the
  // steps are all after a match, so that a step can meet only an earlier step's state.
  // `seen`, 0 before the first step, has bit (offset & 63) set for each step's offset taken
  // so far; only where that bit is set is the state looked up.
  void offer_step(const Arrival& a, uint32_t lead, uint64_t& seen) {
    if (a.cost >= cheapest_cost + lead) return;
    const unsigned n = count;
    const uint64_t bit = uint64_t(1) << (state_rep(a.state) & 63);
    const bool met = (seen & bit) != 0;
    seen |= bit;
    if (met || n == kArrivalsPerPosition) return offer(a, lead);
    put(n, a, lead);
    count = uint8_t(n + 1);
    if (a.cost > cost[dearest]) dearest = uint8_t(n);
    // The new slot comes after every other, so on a tie the first cheapest stays.
    if (a.cost < cheapest_cost) {
      cheapest_cost = a.cost;
      best = uint8_t(n);
    }
  }

  // Keeps the cheapest arrivals, at most one per decoder state.
  void offer(const Arrival& a) { offer(a, state_lead(a.state)); }
  // The same, but a full set drops its dearest for it even when that one costs less: for an
  // arrival whose worth its cost does not show yet (a repeat setup, whose repeat comes next).
  void offer_forced(const Arrival& a) { offer(a, state_lead(a.state), true); }
  // The same with state_lead(a.state) known.
  void offer(const Arrival& a, uint32_t lead, bool forced = false) {
    if (a.cost >= cheapest_cost + lead) return;
    const unsigned n = count;
    if (n == kArrivalsPerPosition && a.cost >= cost[dearest] && !forced) return;
    const uint32_t same = states_equal_to(a.state, n) & ((1u << n) - 1);
    unsigned slot;
    if (same != 0) {
      slot = unsigned(std::countr_zero(same));
      if (cost[slot] <= a.cost) return;
      put(slot, a, lead);
      if (slot == dearest) find_dearest();
    } else if (n < kArrivalsPerPosition) {
      slot = n;
      put(slot, a, lead);
      count = uint8_t(n + 1);
      dearest = uint8_t(a.cost > cost[dearest] ? n : dearest);  // a move, not a branch
    } else {
      slot = dearest;
      put(slot, a, lead);
      find_dearest();
    }
    // Costs in a slot only fall, so the first cheapest changes only to this one: the lower
    // of (cost, slot) and (cheapest_cost, best), taken by moves rather than branches, which
    // went either way too often to be foretold. (An empty set's best is left over, but its
    // cheapest_cost is above every cost.)
    const uint64_t offered = uint64_t(a.cost) << 8 | slot;
    const uint64_t lowest = std::min(offered, uint64_t(cheapest_cost) << 8 | best);
    cheapest_cost = uint32_t(lowest >> 8);
    best = uint8_t(lowest);
  }

 private:
  // Bit k set when state[k] == wanted, for the first n entries at least: the first eight
  // always, the last eight when in use (most sets hold eight or fewer, and straight code
  // beats a loop there; a test of n > 4 went either way too often to pay for the compare
  // it saved).
  uint32_t states_equal_to(uint32_t wanted, unsigned n) const {
#if APLIB_SSE2
    static_assert(kArrivalsPerPosition == 16);
    const __m128i w = _mm_set1_epi32(int(wanted));
    const auto group = [&](unsigned k) {
      const __m128i eq =
          _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(state + k)), w);
      return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(eq))) << k;
    };
    uint32_t mask = group(0) | group(4);
    if (n > 8) mask |= group(8) | group(12);
    return mask;
#else
    uint32_t mask = 0;
    for (unsigned k = 0; k < n; ++k) mask |= uint32_t(state[k] == wanted) << k;
    return mask;
#endif
  }

  // Bit k set for each of the first n arrivals whose lead over the cheapest can make up its
  // extra cost (the cheapest's own bit may be clear). state_lead(s, best's state): states in
  // a set differ, so at the best's offset the two differ in what the last token was; an
  // after-match state then leads by its 2 bits, any other by its saving.
  uint32_t worth_keeping(unsigned n) const {
    const uint32_t best_cost = cost[best], best_rep = state_rep(state[best]);
#if APLIB_SSE2
    // Costs stay far below 2^31, so the signed compare orders them.
    const __m128i rep = _mm_set1_epi32(int(best_rep)), one = _mm_set1_epi32(1);
    const __m128i two = _mm_set1_epi32(2), bar = _mm_set1_epi32(int(best_cost));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(saving));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(saving + 8));
    const __m128i savings[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    const auto group = [&](unsigned g) {
      const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(state + 4 * g));
      const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(cost + 4 * g));
      const __m128i at_rep = _mm_and_si128(_mm_cmpeq_epi32(_mm_srli_epi32(s, 1), rep),
                                           _mm_cmpeq_epi32(_mm_and_si128(s, one), one));
      const __m128i lead =
          _mm_or_si128(_mm_and_si128(at_rep, two), _mm_andnot_si128(at_rep, savings[g]));
      const __m128i worth = _mm_cmpgt_epi32(_mm_add_epi32(bar, lead), c);
      return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(worth))) << 4 * g;
    };
    uint32_t mask = group(0);
    if (n > 4) mask |= group(1);
    if (n > 8) mask |= group(2) | group(3);
    return mask & ((1u << n) - 1);
#else
    uint32_t mask = 0;
    for (unsigned k = 0; k < n; ++k) {
      const uint32_t lead =
          state_rep(state[k]) == best_rep && state_after_match(state[k]) ? 2u : saving[k];
      mask |= uint32_t(cost[k] < best_cost + lead) << k;
    }
    return mask;
#endif
  }

  // The first cheapest after a literal and after a match, of the first n.
  void note_cheapest_of_each_kind(unsigned n) {
    uint32_t kind_cost[2] = {kNone, kNone};
    uint8_t kind_best[2] = {kNoArrival, kNoArrival};
    for (unsigned k = 0; k < n; ++k) {
      const unsigned after = state[k] & 1u;
      if (cost[k] < kind_cost[after]) kind_cost[after] = cost[k], kind_best[after] = uint8_t(k);
    }
    best_after_literal = kind_best[0];
    best_after_match = kind_best[1];
  }

  // The bounds the fields' widths and the compares rely on: costs below kEmptyCost (so an
  // empty set turns nothing away, cost + lead cannot wrap, and signed compares order
  // costs), leads that fit `saving`, and tokens that fit pack_token.
  void put(unsigned k, const Arrival& a, uint32_t lead) {
    APLIB_ASSERT(k < kArrivalsPerPosition);
    APLIB_ASSERT(a.cost < kEmptyCost);
    APLIB_ASSERT(lead <= 0xFFFFu);
    APLIB_ASSERT(a.length <= 0x10000u && a.from < kArrivalsPerPosition && a.back < 16);
    saving[k] = uint16_t(lead);
    cost[k] = a.cost;
    state[k] = a.state;
    token[k] = pack_token(a);
  }

  // back is a gap of up to two or a single byte's distance of up to 15, and the kind one of
  // five: four bits each.
  static_assert(kSingleByteMaxOffset < 16 && kArrivalsPerPosition <= 256);
  static_assert(uint32_t(TokenKind::Repeat) < 16);
  static uint32_t pack_token(const Arrival& a) {
    return ((a.length - 1) & 0xFFFFu) | uint32_t(a.from) << 16 | uint32_t(a.kind) << 24 |
           uint32_t(a.back) << 28;
  }

  void move(unsigned to, unsigned k) {
    cost[to] = cost[k];
    state[to] = state[k];
    token[to] = token[k];
    saving[to] = saving[k];
  }

  void find_dearest() {
    unsigned worst = 0;
    for (unsigned k = 1; k < count; ++k)
      if (cost[k] > cost[worst]) worst = k;
    dearest = uint8_t(worst);
  }
};

}  // namespace aplib
