// What one tag byte says when its tokens are literals, single bytes and the commonest
// matches between them: the depacker's literal-heavy loop (depack.cpp) takes such a tag
// byte whole, from one table entry, with no branch per token.
//
//   group        the tokens that begin in one tag byte's unread bits, in order, up to the
//                first that is neither a literal nor a single byte (the stop), or up to a
//                second single byte; or up to a match of the form describe_tag_group
//                names, which then ends the group.
//   slot         an output byte of the group, counted from the group's first.
//   pending      a last token whose first one or two bits ('1' or '11') end the tag byte:
//                a single byte when the next tag byte starts with the bits that make it
//                111, else a match or short match, which stops the group.
//   hold         a group holds when the next tag byte's bits are what its pending single
//                byte or its match needs; else it stops there.
//   pair         the tag byte and the next one as a 16-bit word, the tag byte on top: a
//                single byte's 4-bit field is (pair >> shift) & 15, wherever it lies.
#pragma once

#include <array>
#include <cstdint>

namespace aplib {

// What the group loop needs from one group to the next, in one 8-byte entry.
struct TagSteps {
  uint16_t next_field;   // 8 x the data bytes before the next tag byte: where it lies, in
                         // bits | its width (8) << 8, the form of BMI1's BEXTR
  uint8_t ninth;         // 0xFF when that is 64 bits on (8 literals), else 0
  uint8_t step;          // the data bytes and the next tag byte: how far `in` moves on
  uint8_t all_outputs;   // output bytes of the group, a pending single byte counted
  uint8_t single_slot;   // the slot of the group's single byte, 8 if none; literals after
                         // it come from one byte later in the stream
  uint8_t single_shift;  // where its 4-bit field lies in the pair | the bit (0 = top) where
                         // a stop, pending token or match begins << 5 (a 32-bit shift
                         // takes the low five bits alone)
  uint8_t next_read;     // bits of the next tag byte that the group's last token took
};
static_assert(sizeof(TagSteps) == 8);

// What it checks and copies off that chain, in a table of its own with the same index.
struct TagChecks {
  uint16_t hold_mask;   // the group holds when the pair's bits under the mask are
  uint16_t hold_want;   // these: none for most, the next tag byte's top bits for a
                        // pending single byte or a match; want outside mask: a stop
  uint8_t match_slot;   // the slot of the group's match, kNoMatchSlot if none
  uint8_t low_at;       // the match's low offset byte, counted from the group's first
                        // data byte
  uint8_t high_shift;   // where the match's offset code (b1 1 b2 0) lies: the pair >>
                        // this holds b1 1 b2 in its low three bits
  uint8_t stop_counts;  // when the group does not hold: its outputs and literals before
                        // the stop | the literals << 4
};
static_assert(sizeof(TagChecks) == 8);

struct TagGroup {
  TagSteps steps;
  TagChecks checks;
};

// Where a group without a match writes its match copy: past every byte it writes, inside
// the room the group loop keeps.
inline constexpr unsigned kNoMatchSlot = 24;

// The output a group's match may reach back: matches taken in groups have offsets below
// 1280, and a group without one copies from kNoMatchSlot - 1279 bytes on. The group loop
// runs only once this much is written.
inline constexpr unsigned kGroupHistory = 1280;

// Whether the group holds, given the pair (tag byte << 8 | next tag byte).
constexpr bool group_holds(const TagChecks& g, uint32_t pair) {
  return (pair & g.hold_mask) == g.hold_want;
}

// The output bytes before the stop of a group that does not hold: a pending single byte
// or match that turned out to be another token is not one.
constexpr unsigned outputs_before_stop(const TagChecks& g) { return g.stop_counts & 15u; }

// The literals' data bytes before the stop.
constexpr unsigned literals_before_stop(const TagChecks& g) { return g.stop_counts >> 4; }

constexpr unsigned stop_bit(const TagSteps& g) { return g.single_shift >> 5; }

// The match's offset without its low byte, from the pair's three bits b1, 1, b2 of its
// gamma code at high_shift: (1 + b1 b2) << 8, 256 to 1024.
inline constexpr std::array<uint16_t, 8> kMatchHigh = {256, 512, 256, 512, 768, 1024, 768, 1024};

constexpr uint32_t match_high_part(const TagChecks& g, uint32_t pair) {
  return kMatchHigh[(pair >> g.high_shift) & 7u];
}

// The group of tag byte t after its top `read` bits (0..7) were taken. Besides literals and
// single bytes, a group may end with a match of the commonest kind in already compressed
// data, when a literal or single byte of the group comes before it (so the last token was
// no match) and its bits begin by bit 6: bits 10, a 4-bit gamma code of 4..7 for an offset
// of 256..1279 (high part 1..4), the low byte, then length code 00 (length 2). Its bits run
// on into the next tag byte, whose top bits the group then checks. The low byte comes
// before the next tag byte in the stream when the offset's code ends in this tag byte.
constexpr TagGroup describe_tag_group(uint32_t t, unsigned read) {
  TagGroup g{{8 << 8, 0, 1, 0, 8, 0, 0}, {0, 0, kNoMatchSlot, 0, 0, 0}};
  unsigned outputs = 0, literal_count = 0;
  const auto bit = [&](unsigned p) { return (t >> (7 - p)) & 1u; };
  const auto set_stop_counts = [&](unsigned stop_outputs) {
    g.checks.stop_counts = uint8_t(stop_outputs | literal_count << 4);
  };
  const auto stop_at = [&](unsigned p) {
    g.checks.hold_mask = 0;
    g.checks.hold_want = 1;
    g.steps.next_read = 0;
    g.steps.all_outputs = uint8_t(outputs);
    g.steps.single_shift = uint8_t((g.steps.single_shift & 31u) | p << 5);
    set_stop_counts(outputs);
    return g;
  };
  // The pair's bit `p` from the top: 1 under the mask, its wanted value in `want`.
  const auto want_pair_bit = [&](unsigned p, unsigned value) {
    g.checks.hold_mask = uint16_t(g.checks.hold_mask | 1u << (15 - p));
    g.checks.hold_want = uint16_t(g.checks.hold_want | value << (15 - p));
  };
  unsigned p = read;
  bool single = false;
  while (p < 8) {
    if (bit(p) == 0) {  // literal
      ++literal_count;
      ++outputs;
      ++p;
      continue;
    }
    if (p == 7 || (p == 6 && bit(7) == 1)) {  // '1' or '11': the next tag byte decides
      if (single) return stop_at(p);
      g.steps.single_slot = uint8_t(outputs);
      g.steps.single_shift = uint8_t((9 - p) | p << 5);
      for (unsigned q = p; q < p + 3; ++q) want_pair_bit(q, 1);
      g.steps.next_read = uint8_t(p + 7 - 8);
      g.steps.all_outputs = uint8_t(outputs + 1);
      set_stop_counts(outputs);
      break;
    }
    if (bit(p + 1) == 0) {  // a match
      if (p == read || p > 6) return stop_at(p);
      // 10, b1 1 b2 0 (the offset's high part), the low byte, 00 (the length)
      want_pair_bit(p + 3, 1);
      want_pair_bit(p + 5, 0);
      want_pair_bit(p + 6, 0);
      want_pair_bit(p + 7, 0);
      if ((t << 8 & g.checks.hold_mask & 0xFF00u) != (g.checks.hold_want & 0xFF00u))
        return stop_at(p);
      const bool low_first = p + 6 <= 8;
      g.checks.match_slot = uint8_t(outputs);
      g.checks.low_at = uint8_t(literal_count + (low_first ? 0 : 1));
      g.checks.high_shift = uint8_t(11 - p);
      g.steps.single_shift = uint8_t(p << 5);
      g.steps.next_read = uint8_t(p);
      g.steps.all_outputs = uint8_t(outputs + 2);
      g.steps.next_field = uint16_t((literal_count + (low_first ? 1 : 0)) * 8 | 8 << 8);
      g.steps.step = uint8_t(literal_count + 2);
      set_stop_counts(outputs);
      return g;
    }
    if (bit(p + 2) == 0) return stop_at(p);  // a short match
    g.steps.single_slot = uint8_t(outputs);  // 111 and four bits, perhaps on into the next tag byte
    g.steps.single_shift = uint8_t(9 - p);
    single = true;
    ++outputs;
    p += 7;
  }
  if (p >= 8) {
    g.steps.next_read = uint8_t(p - 8);
    g.steps.all_outputs = uint8_t(outputs);
  }
  g.steps.next_field = uint16_t(literal_count * 8 | 8 << 8);
  g.steps.ninth = literal_count == 8 ? 0xFF : 0;
  g.steps.step = uint8_t(literal_count + 1);
  return g;
}

// Indexed by the bits read of the tag byte, times 256, plus the tag byte.
constexpr uint32_t tag_group_index(uint32_t t, unsigned read) { return read * 256 + t; }

// One half of every group's description, as a table.
template <typename Half>
constexpr std::array<Half, 8 * 256> tag_group_table(Half TagGroup::*half) {
  std::array<Half, 8 * 256> table{};
  for (unsigned read = 0; read < 8; ++read)
    for (uint32_t t = 0; t < 256; ++t)
      table[tag_group_index(t, read)] = describe_tag_group(t, read).*half;
  return table;
}

inline constexpr auto kTagSteps = tag_group_table(&TagGroup::steps);
inline constexpr auto kTagChecks = tag_group_table(&TagGroup::checks);

}  // namespace aplib
