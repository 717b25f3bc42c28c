// The optimal parser: each segment of a block (kSegmentLength bytes at most) is packed as
// the cheapest path, in bits, from its first position to its end. Every token the format
// has is an edge of known cost (docs/format.md, section 6), but a token's cost hangs on
// the decoder state too (a repeat needs a literal before it and an earlier offset), so
// each position keeps several ways in, one per state.
//
//   position   p, counted from the segment's start; its PositionArrivals set holds the
//              ways found to reach it.
//   arrival    one way in: its cost in bits so far, the decoder state it leaves, and the
//              token that got there with the arrival it came from.
//   state      the last offset and whether the last token was a match: all a later token's
//              price depends on.
//   offer      proposing an arrival to a later set. Taken when it beats the set's arrival
//              of the same state, or the set has room, or it beats the dearest.
//   lead       what an arrival's state can still save over another later on (a repeat of
//              its offset, or the 2 bits a match costs less after a match). An offer dearer
//              than the set's cheapest by its lead or more can never win: turned away.
//   cheapest   the set's lowest cost (and `best`, its slot), kept up by every offer.
//   dearest    the set's costliest arrival, which a full set drops for a cheaper offer.
//   settle     when the parser reaches p no more offers come to it: arrivals that cannot
//              make up their extra cost go (keep_worthy), and the cheapest after a literal
//              and after a match, where matches start from, are noted.
//   steps      literals and single bytes; step_bits sums their bits along a run of parsed
//              positions, so a gap of literals costs a difference.
//   setup      a match a few literals before a repeat of its offset, offered as one
//              arrival (offer_forced), since its worth shows only in the repeat after it.
//   trace back following each arrival's `from` back from the end's cheapest arrival gives
//              the path, which is then written out token by token.
// A match of kNiceLength or more is taken whole: the positions it covers are not parsed.

#include "parse_optimal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "portability.h"
#if APLIB_SSE2
#include <emmintrin.h>
#endif

#include "arrival.h"
#include "bits.h"
#include "check.h"
#include "match.h"
#include "repeat_lengths.h"

namespace aplib {
namespace {

// Tree nodes visited per position by the match finder.
constexpr uint32_t kTreeDepth = 40;
// Matches this long are taken whole: the positions they cover are not parsed.
constexpr uint32_t kNiceLength = 128;
static_assert(kTreeDepth <= kMaxMatches);
// A match found here may be the repeat of a match a few literals back: setups of up to
// kMaxSetupGap literals after an earlier match of up to kMaxSetupLength bytes are tried.
constexpr uint32_t kMaxSetupGap = 3;
constexpr uint32_t kMaxSetupLength = 32;
constexpr uint32_t kShorter = 1;
// A repeat is offered only at the lengths the same repeat a byte earlier left, once it
// has this many: below, the look back costs more than the offers it saves.
constexpr uint32_t kLeftLengthsWorthALook = 8;

// The back distance a single-byte token can use for src[pos] (0 for a zero byte), or -1.
inline int single_byte_back(const uint8_t* src, uint32_t pos) {
  const uint8_t b = src[pos];
  if (b == 0) return 0;
#if APLIB_SSE2
  if (pos >= 16) {
    // Bit i set when src[pos - 16 + i] == b; the nearest is the highest, bit 0 is too far.
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pos - 16));
    const uint32_t hits =
        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(char(b))))) & 0xFFFEu;
    return hits == 0 ? -1 : int(16 - (31 - uint32_t(std::countl_zero(hits))));
  }
#endif
  const uint32_t reach = std::min(pos, kSingleByteMaxOffset);
  for (uint32_t k = 1; k <= reach; ++k)
    if (src[pos - k] == b) return int(k);
  return -1;
}

// Bit i set when src[pos - 8 + i] copies the byte `offset` back from it, for the eight
// bytes before pos; bytes whose copy would lie before the data do not copy.
inline uint32_t copies_before(const uint8_t* src, uint32_t pos, uint32_t offset) {
  const uint8_t* const here = src + pos - 8;
  if (pos >= offset + 8) {
#if APLIB_SSE2
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(here));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(here - offset));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFu;
#else
    uint32_t mask = 0;
    for (unsigned i = 0; i < 8; ++i)
      mask |= uint32_t(here[i] == here[int32_t(i) - int32_t(offset)]) << i;
    return mask;
#endif
  }
  uint32_t mask = 0;
  for (uint32_t i = 8 - std::min(pos, 8u); i < 8; ++i)
    if (pos - 8 + i >= offset) mask |= uint32_t(here[i] == here[int32_t(i) - int32_t(offset)]) << i;
  return mask;
}

// The gaps (bit g for g literals, 1..kMaxSetupGap) after which a setup match at this offset
// may end before the repeat at pos, from which of the bytes before pos copy: the setup copies
// the two bytes before its gap and not the byte right after them, or it would run on into
// the gap (a longer match and a shorter gap do better).
static_assert(kMaxSetupGap + 2 <= 8);
inline uint32_t setup_gaps(uint32_t copies) {
  // Bit i (2..7) set where byte i is the gap's first: it does not copy, the two before do.
  const uint32_t first =
      ~copies & copies << 1 & copies << 2 & (0xFFu << (8 - kMaxSetupGap)) & 0xFCu;
  // Byte i is the first of a gap of 8 - i bytes.
  uint32_t gaps = 0;
  for (uint32_t rest = first; rest != 0; rest &= rest - 1)
    gaps |= 1u << (8 - std::countr_zero(rest));
  return gaps;
}

// How many bytes before `end` copy those `offset` back, from the two known to, up to reach.
// Eight bytes at a step: the byte nearest end is the word's highest on a little-endian machine.
inline uint32_t run_back(const uint8_t* end, uint32_t offset, uint32_t reach) {
  uint32_t back = 2;
  if constexpr (std::endian::native == std::endian::little) {
    while (back + 8 <= reach) {
      uint64_t x, y;
      std::memcpy(&x, end - back - 8, 8);
      std::memcpy(&y, end - back - 8 - offset, 8);
      if (x != y) return back + uint32_t(std::countl_zero(x ^ y) >> 3);
      back += 8;
    }
  }
  while (back < reach && end[-1 - int32_t(back)] == end[-1 - int32_t(back) - int32_t(offset)])
    ++back;
  return back;
}

// What a normal match's offset sets in its price: the gamma codes of its high part after a
// literal and after a match, the length bonus, and what a later repeat of it can save.
struct OffsetTraits {
  uint8_t high_after_literal, high_after_match, bonus, lead;
};

constexpr OffsetTraits compute_traits(uint32_t offset) {
  return OffsetTraits{uint8_t(gamma_bits(offset_high_code(offset, false))),
                      uint8_t(gamma_bits(offset_high_code(offset, true))),
                      uint8_t(length_bonus(offset)), uint8_t(repeat_saving(offset))};
}

// Entry 0 for offsets below 128, entry h + 1 for offsets h * 256 and up (all the same in
// what they set).
constexpr uint32_t kTraitsTable = 257;
struct TraitsTable {
  OffsetTraits entry[kTraitsTable];
  constexpr TraitsTable() : entry() {
    entry[0] = compute_traits(1);
    for (uint32_t h = 0; h + 1 < kTraitsTable; ++h) entry[h + 1] = compute_traits(h * 256 + 255);
  }
};
constexpr TraitsTable kTraits;

inline OffsetTraits offset_traits(uint32_t offset) {
  if (offset < 128) return kTraits.entry[0];
  const uint32_t index = (offset >> 8) + 1;
  return index < kTraitsTable ? kTraits.entry[index] : compute_traits(offset);
}

// gamma_bits of a code value in the offer loops, where lengths stop at kNiceLength: straight
// from the table of small values, without gamma_bits' test for a larger one.
static_assert(kNiceLength < kSmallGammaBits.size());
inline uint32_t length_gamma_bits(uint32_t v) { return kSmallGammaBits[v]; }

struct DecoderState {
  uint32_t rep;
  bool last_was_match;
};

class SegmentParser {
 public:
  SegmentParser(const uint8_t* src, MatchFinder& finder, const Workspace& ws)
      : src_(src), finder_(finder), ws_(ws) {}

  struct Parsed {
    uint32_t tokens;  // in ws.path, last token first; 0 when the callback aborted
    uint32_t end;     // where the path ends: the segment's end, or past it
  };

  // Parses [start, end) from the given state and leaves the cheapest path in ws.path. A
  // long match that runs over the end closes the segment early and is followed to its
  // own end, up to `limit`, so segment borders do not cut long runs.
  Parsed parse(uint32_t start, uint32_t end, uint32_t limit, DecoderState state, Progress& progress,
               uint32_t out_bytes);

 private:
  PositionArrivals& at(uint32_t p) const { return ws_.arrivals[p]; }

  void offer_steps_and_repeats(uint32_t p, uint32_t pos, uint32_t room);
  // A token's price at length l: base + gamma_bits(l - bonus).
  struct Priced {
    uint32_t base, bonus;
  };
  static bool turned_away(const PositionArrivals* sets, uint32_t length, Priced price,
                          uint32_t lead);
  void offer_lengths(PositionArrivals* sets, uint32_t first, uint32_t top, Priced price,
                     uint32_t state, uint8_t slot, TokenKind kind, uint32_t lead);
  void offer_repeat(PositionArrivals* sets, uint32_t p, uint32_t pos, uint32_t room, unsigned k,
                    uint32_t state, uint32_t cost, uint32_t lead);
  void offer_repeat_left(PositionArrivals* sets, uint32_t reach, unsigned k, uint32_t state,
                         uint32_t cost, uint32_t lead, uint32_t extra);
  uint32_t earlier_repeat_cost(uint32_t p, uint32_t pos, uint32_t state) const;
  uint32_t cost_before(uint32_t p, uint32_t state) const;
  void offer_matches(uint32_t p, uint32_t room, uint32_t found);
  struct Source {
    uint32_t cost;  // kError: no way in
    uint8_t slot;
  };
  static Source match_source(const PositionArrivals& here, OffsetTraits traits);

  void offer_repeat_setups(uint32_t p, uint32_t pos, uint32_t found);
  void offer_repeat_setup(uint32_t p, uint32_t pos, uint32_t offset, uint32_t gap);
  uint32_t trace_back(uint32_t p, uint32_t slot, uint32_t tokens) const;
  uint32_t cheapest_match_source(uint32_t p, uint32_t offset, uint32_t length) const;

  const uint8_t* src_;
  uint32_t start_ = 0;  // the segment's first position
  MatchFinder& finder_;
  const Workspace& ws_;
};

// A literal or, where one fits, the cheaper single byte, and a repeat of the last offset at
// every length it reaches, from every arrival, in one pass over them: steps go to p + 1 and
// repeats to p + 2 on, so each set still takes its offers in the arrivals' order. The same
// pass notes p's cheapest arrival of each kind, which keep_worthy leaves open.
void SegmentParser::offer_steps_and_repeats(uint32_t p, uint32_t pos, uint32_t room) {
  // The sets from p on, through a local pointer: the offers' byte stores could be taken to
  // change ws_.arrivals, which would then be read anew for each.
  PositionArrivals* const sets = ws_.arrivals + p;
  PositionArrivals& here = *sets;
  PositionArrivals& next = sets[1];
  const int back = single_byte_back(src_, pos);
  const uint32_t bits = back >= 0 ? kSingleByteBits : kLiteralBits;
  const TokenKind kind = back >= 0 ? TokenKind::SingleByte : TokenKind::Literal;
  const uint8_t step_back = uint8_t(back >= 0 ? back : 0);
  next.step_bits = here.step_bits + bits;
  // Counted once: the offers' byte stores could be taken to change here.count.
  const unsigned count = here.count;
  // Earlier positions reach p + 1 by matches only (a repeat setup comes in at the position
  // being parsed, after the steps into it), so a step there can meet only another step.
  uint64_t seen = 0;
  // The first cheapest arrival after a literal and after a match, for offer_matches.
  uint32_t literal_cost = PositionArrivals::kNone, match_cost = PositionArrivals::kNone;
  uint8_t after_literal = PositionArrivals::kNoArrival, after_match = PositionArrivals::kNoArrival;
  for (unsigned k = 0; k < count; ++k) {
    const uint32_t state = here.state[k], cost = here.cost[k], lead = here.saving[k];
    next.offer_step(Arrival{cost + bits, state & ~1u, 1, uint8_t(k), kind, step_back}, lead, seen);
    if (!state_after_match(state)) {
      if (cost < literal_cost) literal_cost = cost, after_literal = uint8_t(k);
      offer_repeat(sets, p, pos, room, k, state, cost, lead);
    } else if (cost < match_cost) {
      match_cost = cost, after_match = uint8_t(k);
    }
  }
  here.best_after_literal = after_literal;
  here.best_after_match = after_match;
}

// One token from the set `sets` points to at every length in [first, top], top at most
// kNiceLength (length_gamma_bits reads a table of that reach). The targets are
// reached through a local pointer, which the offers' byte stores cannot be taken to change,
// stepped along rather than indexed anew at each length.
void SegmentParser::offer_lengths(PositionArrivals* sets, uint32_t first, uint32_t top,
                                  Priced price, uint32_t state, uint8_t slot, TokenKind kind,
                                  uint32_t lead) {
  // The loop counts the gamma code's value, and the length is worked out, from the target's
  // place, only for an offer taken (one counter less in the loop).
  PositionArrivals* target = sets + first;
  const uint32_t bonus = price.bonus;
  for (uint32_t v = first - bonus, last = top - bonus; v <= last; ++v, ++target)
    target->offer(
        Arrival{price.base + length_gamma_bits(v), state, uint32_t(target - sets), slot, kind, 0},
        lead);
}

// Whether the set at `sets` + length turns away any offer at that length and price, by the
// lead bound alone (the first test of PositionArrivals::offer).
inline bool SegmentParser::turned_away(const PositionArrivals* sets, uint32_t length, Priced price,
                                       uint32_t lead) {
  return price.base + length_gamma_bits(length - price.bonus) >= sets[length].cheapest_cost + lead;
}

// How far the bytes at cur copy those rep back, up to room; cur[0] is known to. Most
// repeats stop within eight bytes, told here from one compare without a call.
inline uint32_t repeat_reach(const uint8_t* cur, uint32_t rep, uint32_t room) {
  if constexpr (std::endian::native == std::endian::little) {
    if (room >= 8) {
      uint64_t x, y;
      std::memcpy(&x, cur, 8);
      std::memcpy(&y, cur - rep, 8);
      if (x != y) return uint32_t(std::countr_zero(x ^ y)) >> 3;
      return common_length(cur - rep, cur, 8, room);
    }
  }
  return common_length(cur - rep, cur, 1, room);
}

// A repeat of the last offset of arrival k (after a literal) at every length it reaches;
// lead is its state's saving. The same repeat from p - 1, which copies one byte more at
// the same targets, is often as cheap: see offer_repeat_left.
void SegmentParser::offer_repeat(PositionArrivals* sets, uint32_t p, uint32_t pos, uint32_t room,
                                 unsigned k, uint32_t state, uint32_t cost, uint32_t lead) {
  const uint32_t rep = state_rep(state);
  const uint8_t* const cur = src_ + pos;
  if (rep == 0 || rep > pos || cur[0] != cur[-int32_t(rep)]) return;
  // Where the byte before copies too, a repeat from p - 1 is the same one.
  const uint32_t earlier = earlier_repeat_cost(p, pos, state);
  // One byte longer costs at most two bits more, so from two bits less the repeat from
  // p - 1 (or the one it was left to) reached every target at least as cheaply: the usual
  // case inside a run of repeats.
  if (earlier != PositionArrivals::kNone && earlier + 2 <= cost) return;
  const uint32_t reach = repeat_reach(cur, rep, room);
  const uint32_t listed = std::min(reach, kNiceLength);
  // From up to a bit less, most lengths were reached as cheaply too, if p - 1 offered its
  // repeat itself; worth the look where there are many.
  if (listed >= kLeftLengthsWorthALook && earlier <= cost) {
    const uint32_t before = earlier_repeat_cost(p - 1, pos - 1, state);
    if (before > earlier || before + 2 > earlier)
      return offer_repeat_left(sets, reach, k, state, cost, lead, cost - earlier);
  }
  // lead is state_lead(state | 1) too: a saving >= 8 here
  offer_lengths(sets, 2, listed, Priced{cost + kRepeatCodeBits, 0}, state | 1u, uint8_t(k),
                TokenKind::Repeat, lead);
  if (reach > listed)
    sets[reach].offer(
        Arrival{cost + repeat_bits(reach), state | 1u, reach, uint8_t(k), TokenKind::Repeat, 0},
        lead);
}

// The repeat of offer_repeat where the one from p - 1 cost up to a bit less (extra) and
// was offered at all its lengths: it reached p + l at length l + 1 no dearer except where
// the gamma code grows a byte on (for_each_length_left), and stopped at kNiceLength, one
// short of p + kNiceLength. Offering the others again would change nothing. Kept out of
// line: it is the rarer case, and the common ones run tighter without it.
APLIB_NOINLINE void SegmentParser::offer_repeat_left(PositionArrivals* sets, uint32_t reach,
                                                     unsigned k, uint32_t state, uint32_t cost,
                                                     uint32_t lead, uint32_t extra) {
  const uint32_t listed = std::min(reach, kNiceLength);
  const auto offer = [&](uint32_t length) {
    sets[length].offer(
        Arrival{cost + repeat_bits(length), state | 1u, length, uint8_t(k), TokenKind::Repeat, 0},
        lead);
  };
  for_each_length_left(std::min(listed, kNiceLength - 1), extra, offer);
  if (listed == kNiceLength) offer(kNiceLength);
  if (reach > listed) offer(reach);
}

// The cost at p - 1 of the same state (after a literal), where that byte copies from the
// same offset too, or kNone.
uint32_t SegmentParser::earlier_repeat_cost(uint32_t p, uint32_t pos, uint32_t state) const {
  const uint32_t rep = state_rep(state);
  if (rep >= pos || src_[pos - 1] != src_[pos - 1 - rep]) return PositionArrivals::kNone;
  return cost_before(p, state);
}

// The cost of `state` at p - 1 where that position was parsed, or kNone.
uint32_t SegmentParser::cost_before(uint32_t p, uint32_t state) const {
  if (p == 0 || !at(p - 1).parsed) return PositionArrivals::kNone;
  return at(p - 1).cost_of(state);
}

// Short and normal matches at every length, each at the nearest offset reaching it, and
// farther offsets at their whole length and one byte less.
void SegmentParser::offer_matches(uint32_t p, uint32_t room, uint32_t found) {
  PositionArrivals* const sets = ws_.arrivals + p;  // as in offer_steps_and_repeats
  const PositionArrivals& here = *sets;
  const uint32_t short_from = here.best;
  const uint32_t short_cost = here.cost[short_from] + kShortMatchBits;
  // A normal match's price before its offset and length codes, after a literal and after
  // a match (kError where no arrival is of that kind).
  const uint8_t lit = here.best_after_literal, mat = here.best_after_match;
  const uint64_t lit_base = lit != PositionArrivals::kNoArrival ? here.cost[lit] + 10ull : kError;
  const uint64_t mat_base = mat != PositionArrivals::kNoArrival ? here.cost[mat] + 10ull : kError;
  const Match* matches = ws_.matches;
  // The next length to offer as a normal match and as a short match, kept apart: a near
  // offset's normal matches start at 4, and the next near offset may still be the nearest
  // to reach 3, a short match.
  uint32_t len = 2, short_len = 2, longest = 1;
  for (uint32_t j = 0; j < found; ++j) {
    const uint32_t offset = matches[j].offset;
    const uint32_t top = std::min(matches[j].length, room);
    const OffsetTraits traits = offset_traits(offset);
    const uint32_t min_len = 2u + traits.bonus;
    const bool near = offset <= kShortMatchMaxOffset;
    const uint32_t state = decoder_state(offset, true);
    const uint32_t lead = traits.lead;
    uint32_t first;
    if (top <= longest) {
      // A farther alternative, the usual case, on its own short path.
      if (near && top <= kShortMatchMaxLength) {
        sets[top].offer(
            Arrival{short_cost, state, top, uint8_t(short_from), TokenKind::ShortMatch, 0}, lead);
        continue;
      }
      if (top < min_len) continue;
      first = std::max(min_len, top - kShorter);
    } else {
      if (near)
        for (; short_len <= std::min(top, kShortMatchMaxLength); ++short_len)
          sets[short_len].offer(
              Arrival{short_cost, state, short_len, uint8_t(short_from), TokenKind::ShortMatch, 0},
              lead);
      len = std::max(len, min_len);
      longest = top;
      // top > longest >= 1: top - kShorter is at least 1.
      APLIB_ASSERT(top >= 2);
      first = std::min(len, std::max(min_len, top - kShorter));
      if (first > top) continue;
      len = top + 1;
    }
    const uint64_t after_lit = lit_base + traits.high_after_literal;
    const uint64_t after_mat = mat_base + traits.high_after_match;
    // Of two equal ways in, the one after a match: it is most often reached in fewer tokens
    // (a match where the other way has literals or single bytes) and spares the decoder a
    // switch of token kind, so the stream decodes faster at the same size.
    const bool from_lit = after_lit < after_mat;
    const uint32_t base = uint32_t(from_lit ? after_lit : after_mat);
    const uint8_t slot = from_lit ? lit : mat;
    // A farther offset's one or two lengths are most often both turned away by the lead
    // bound at once: tested here, that spares setting up the offers.
    if (top - first <= 1 && turned_away(sets, top, Priced{base, traits.bonus}, lead) &&
        turned_away(sets, first, Priced{base, traits.bonus}, lead))
      continue;
    offer_lengths(sets, first, top, Priced{base, traits.bonus}, state, slot, TokenKind::Match,
                  lead);
  }
}

// The cheaper way into a normal match at p, after a literal or after a match: its cost
// without the length's gamma code.
SegmentParser::Source SegmentParser::match_source(const PositionArrivals& here,
                                                  OffsetTraits traits) {
  Source best{kError, 0};
  if (here.best_after_literal != PositionArrivals::kNoArrival)
    best = Source{here.cost[here.best_after_literal] + 10 + traits.high_after_literal,
                  here.best_after_literal};
  if (here.best_after_match != PositionArrivals::kNoArrival) {
    const uint32_t c = here.cost[here.best_after_match] + 10 + traits.high_after_match;
    if (c < best.cost) best = Source{c, here.best_after_match};
  }
  return best;
}

// For each match found at pos, the way to make it a repeat: an earlier match at the same
// offset that ends a few literals before pos. The finder lists only the nearest offsets
// at each position, so such a setup is rarely among them; here it is built backwards from
// the repeat's side and offered at pos as one step (the match and its literals). The
// farther offsets found at pos count as much as the nearest ones: a repeat saves most at
// a far offset.
void SegmentParser::offer_repeat_setups(uint32_t p, uint32_t pos, uint32_t found) {
  const Match* matches = ws_.matches;
  for (uint32_t j = 0; j < found; ++j) {
    const uint32_t offset = matches[j].offset;
    for (uint32_t gaps = setup_gaps(copies_before(src_, pos, offset)); gaps != 0; gaps &= gaps - 1)
      offer_repeat_setup(p, pos, offset, uint32_t(std::countr_zero(gaps)));
  }
}

// The setup at `offset` that ends `gap` literals before pos, at its cheapest start.
void SegmentParser::offer_repeat_setup(uint32_t p, uint32_t pos, uint32_t offset, uint32_t gap) {
  const bool near = offset <= kShortMatchMaxOffset;
  const uint32_t min_len = near ? kShortMatchMinLength : min_match_length(offset);
  if (gap + min_len > p) return;
  const uint32_t end = pos - gap;  // the setup match covers [end - len, end)
  // No way to the setup's end costs much less than the cheapest found there, and from there
  // the gap's literals: past what its repeat can save, the setup cannot make up for them.
  // (Where the setup ends inside a match taken whole, it is not tried.)
  const PositionArrivals& ends = at(p - gap);
  if (!ends.parsed) return;
  const PositionArrivals& here = at(p);
  const uint32_t gap_cost = here.step_bits - ends.step_bits;
  const OffsetTraits traits = offset_traits(offset);
  if (ends.cheapest_cost + gap_cost >= here.cheapest_cost + traits.lead) return;
  const uint32_t back =
      run_back(src_ + end, offset, std::min({kMaxSetupLength, p - gap, end - offset}));
  // The setup match may start anywhere along the run: where the way in costs least.
  Source from{kError, 0};
  uint32_t setup = 0;
  TokenKind kind = TokenKind::Match;
  for (uint32_t len = back; len >= min_match_length(offset); --len) {
    const Source in = match_source(at(p - gap - len), traits);
    if (in.cost == kError) continue;  // no way reaches this start
    const uint32_t c = in.cost + gamma_bits(len - traits.bonus);
    if (c < from.cost) from = Source{c, in.slot}, setup = len;
  }
  // Near offsets set up with a short match too, from any way in.
  if (near)
    for (uint32_t len = std::min(back, kShortMatchMaxLength); len >= kShortMatchMinLength; --len) {
      const PositionArrivals& start = at(p - gap - len);
      if (!start.parsed) continue;
      const uint32_t c = start.cost[start.best] + kShortMatchBits;
      if (c < from.cost) from = Source{c, start.best}, setup = len, kind = TokenKind::ShortMatch;
    }
  if (from.cost == kError) return;
  // Its cost runs ahead of what the repeat will save, so it would often lose its place.
  at(p).offer_forced(Arrival{from.cost + gap_cost, decoder_state(offset, false), setup + gap,
                             from.slot, kind, uint8_t(gap)});
}

// The arrival at p from which a match costs least in total.
uint32_t SegmentParser::cheapest_match_source(uint32_t p, uint32_t offset, uint32_t length) const {
  const PositionArrivals& here = at(p);
  uint32_t best = kError, from = 0;
  for (unsigned k = 0; k < here.count; ++k) {
    const uint32_t c = here.cost[k] + match_bits(offset, length, state_after_match(here.state[k]));
    if (c < best) best = c, from = k;
  }
  return from;
}

// How far below the path's current position trace_back asks for the sets.
constexpr uint32_t kTraceAhead = 64;

inline void prefetch_set(const PositionArrivals& set) {
  const char* const bytes = reinterpret_cast<const char*>(&set);
  for (size_t line = 0; line < sizeof(PositionArrivals); line += 64) APLIB_PREFETCH(bytes + line);
}

// Walks the path back from arrival `slot` at p, appending to ws.path from index `tokens`.
// A match or short match arriving with a gap is a repeat setup: the match, then that many
// literals.
uint32_t SegmentParser::trace_back(uint32_t p, uint32_t slot, uint32_t tokens) const {
  // Each step's set comes from the one before, so their loads would wait one after another
  // on memory: every set a little below the path is asked for ahead instead, as where the
  // path goes next is not known yet.
  uint32_t fetched = p;  // the sets from here up have been asked for
  while (p > 0) {
    for (const uint32_t want = p > kTraceAhead ? p - kTraceAhead : 0; fetched > want;)
      prefetch_set(at(--fetched));
    const Arrival a = at(p).at(slot);
    const bool is_match = a.kind == TokenKind::Match || a.kind == TokenKind::ShortMatch ||
                          a.kind == TokenKind::Repeat;
    uint32_t length = a.length;
    if ((a.kind == TokenKind::Match || a.kind == TokenKind::ShortMatch) && a.back > 0) {
      for (uint32_t t = start_ + p; t-- > start_ + p - a.back;) {
        const int back = single_byte_back(src_, t);
        ws_.path[tokens++] = back >= 0 ? Token{1, uint32_t(back), TokenKind::SingleByte}
                                       : Token{1, 0, TokenKind::Literal};
      }
      length -= a.back;
    }
    ws_.path[tokens++] = Token{length, is_match ? state_rep(a.state) : a.back, a.kind};
    p -= a.length;
    slot = a.from;
  }
  return tokens;
}

SegmentParser::Parsed SegmentParser::parse(uint32_t start, uint32_t end, uint32_t limit,
                                           DecoderState state, Progress& progress,
                                           uint32_t out_bytes) {
  const uint32_t length = end - start;
  start_ = start;
  for (uint32_t p = 0; p <= length; ++p) ws_.arrivals[p].reset();
  at(0).start(
      Arrival{0, decoder_state(state.rep, state.last_was_match), 0, 0, TokenKind::Literal, 0});

  for (uint32_t p = 0; p < length;) {
    const uint32_t pos = start + p;
    if (!progress.at(pos, out_bytes + at(p).cheapest_cost / 8)) return Parsed{0, end};
    const uint32_t room = end - pos;
    const uint32_t found = finder_.find(pos, ws_.matches);
    offer_repeat_setups(p, pos, found);
    at(p).keep_worthy();
    offer_steps_and_repeats(p, pos, room);
    offer_matches(p, room, found);
    if (found == 0 || ws_.matches[found - 1].length < finder_.nice_length()) {
      ++p;
      continue;
    }
    // A long match: follow it to its end and take it whole.
    const Match& m = ws_.matches[found - 1];
    const uint8_t* cur = src_ + pos;
    const uint32_t whole = common_length(cur - m.offset, cur, m.length, limit - pos);
    const uint32_t from = cheapest_match_source(p, m.offset, whole);
    for (uint32_t q = pos + 1; q < pos + whole; ++q) finder_.skip(q);
    if (whole > room) {
      ws_.path[0] = Token{whole, m.offset, TokenKind::Match};
      return Parsed{trace_back(p, from, 1), pos + whole};
    }
    const PositionArrivals& here = at(p);
    at(p + whole).offer(
        Arrival{here.cost[from] + match_bits(m.offset, whole, state_after_match(here.state[from])),
                decoder_state(m.offset, true), whole, uint8_t(from), TokenKind::Match, 0});
    p += whole;  // a new run of parsed positions, whose step bits start from reset's 0
  }
  return Parsed{trace_back(length, at(length).cheapest(), 0), end};
}

}  // namespace

uint32_t pack_optimal(const uint8_t* src, uint32_t size, uint8_t* dst, const Workspace& ws,
                      Progress& progress) {
  MatchFinder finder(src, size, ws.heads, ws.tree, kTreeDepth, kNiceLength);
  SegmentParser parser(src, finder, ws);
  TokenWriter out(dst);
  out.first_literal(src[0]);
  finder.skip(0);

  DecoderState state{0, false};
  for (uint32_t start = 1; start < size;) {
    const uint32_t end = start + std::min(size - start, ws.segment_length);
    const auto parsed =
        parser.parse(start, end, size, state, progress, uint32_t(out.position() - dst));
    if (parsed.tokens == 0) return kError;
    uint32_t pos = start;
    for (uint32_t t = parsed.tokens; t-- > 0;) {
      const Token& token = ws.path[t];
      emit_token(out, src, pos, token);
      pos += token.length;
      if (token.kind != TokenKind::Literal && token.kind != TokenKind::SingleByte)
        state.rep = token.offset;
    }
    state.last_was_match = out.last_was_match();
    start = parsed.end;
  }
  out.end();
  return uint32_t(out.position() - dst);
}

}  // namespace aplib
