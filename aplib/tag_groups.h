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
//                byte or its match needs, and what its match needs of the token before
//                and of its low byte; else it stops there.
//   pair         the tag byte and the next one as a 16-bit word, the tag byte on top: a
//                single byte's 4-bit field is (pair >> shift) & 15, wherever it lies.
//   key          what the hold check looks at: the next tag byte, whether the last group
//                ended without a match (kNoMatchBefore), the top bit of the match's low
//                byte (kLowTop).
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
  uint16_t hold_mask;   // the group holds when the key's bits under the mask are these:
  uint16_t hold_want;   // none for most, the next tag byte's top bits for a pending
                        // single byte or a match, and what a match needs of the token
                        // before and of its low byte; want outside mask: a stop
  uint8_t match_slot;   // the slot of the group's match, kNoMatchSlot if none
  uint8_t low_at;       // the match's low offset byte, counted from the group's first
                        // data byte
  uint8_t high_shift;   // where the match's offset code ends: the pair >> this holds its
                        // last eight bits, the code's closing 0 lowest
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
inline constexpr unsigned kNoMatchSlot = 20;

// The output a group's match may reach back: matches taken in groups have offsets below
// 1280, and a group without one copies from kNoMatchSlot - 255 bytes on. The group loop
// runs only once this much is written.
inline constexpr unsigned kGroupHistory = 1280;

// The key's bits besides the next tag byte.
inline constexpr uint32_t kLowTop = 1u << 9;          // the match's low byte is 128 or more
inline constexpr uint32_t kNoMatchBefore = 1u << 10;  // the last group ended without a match

// The key of a group, from the next tag byte, the last group's match slot and the byte
// at the group's low_at: of the slots, only kNoMatchSlot has bit 4 set, and none bit 3.
static_assert((kNoMatchSlot & 24u) == 16u);
constexpr uint32_t hold_key(uint32_t next, uint32_t last_slot, uint32_t low) {
  return next | ((last_slot << 4 | low) & 0x180u) << 2;
}

// Whether the group holds, given its key.
constexpr bool group_holds(const TagChecks& g, uint32_t key) {
  return (key & g.hold_mask) == g.hold_want;
}

// The output bytes before the stop of a group that does not hold: a pending single byte
// or match that turned out to be another token is not one.
constexpr unsigned outputs_before_stop(const TagChecks& g) { return g.stop_counts & 15u; }

// The literals' data bytes before the stop.
constexpr unsigned literals_before_stop(const TagChecks& g) { return g.stop_counts >> 4; }

constexpr unsigned stop_bit(const TagSteps& g) { return g.single_shift >> 5; }

// The offset's high part, << 8, of a match after a literal, from the last eight bits of
// its gamma code, the closing 0 lowest: read from there up, a pair of bits (value bit,
// then 1) for each bit of the code but the first, until the 0 of the match's own bits
// 10. Codes of two, four and six bits: 3 to 15, high parts 0 to 12. Bits that are no such
// code give 0 (a group without a match reads something).
constexpr uint16_t match_high_from_code_end(uint32_t bits) {
  if ((bits & 1u) != 0) return 0;
  uint32_t value = 0, width = 0;
  for (unsigned at = 1; at < 8; at += 2) {
    const uint32_t v = (bits >> at) & 1u;
    if (at + 1 >= 8) return 0;
    const uint32_t more = (bits >> (at + 1)) & 1u;
    value |= v << width;
    ++width;
    if (more == 0) {
      // The 0 of the match's bits 10; its 1 must be above it.
      if (at + 2 < 8 && ((bits >> (at + 2)) & 1u) == 0) return 0;
      value |= 1u << width;
      return value >= 3 ? uint16_t((value - 3) << 8) : 0;
    }
  }
  return 0;
}

// The high part, << 8, of the group's match from the pair.
constexpr uint32_t match_high_part(const std::array<uint16_t, 256>& match_high, const TagChecks& g,
                                   uint32_t pair) {
  return match_high[(pair >> g.high_shift) & 0xFFu];
}

// The group of tag byte t after its top `read` bits (0..7) were taken. Besides literals and
// single bytes, a group may end with a match of the commonest kinds in already compressed
// data: bits 10, a gamma code of 3 to 7 for the offset's high part (two or four bits),
// the low byte, then length code 00: offsets 128 to 1279, length 2. (Six-bit codes, for
// offsets up to 3327, were measured to cost more than they save.) The high part means
// that only after a literal or single byte, so a match that is the group's first token
// holds only when the last group ended without one; a code of 3 only when the low byte is
// 128 or more (below, the length would be 4). The match's bits must reach the next tag
// byte but not its last bit, and the group checks the bits it needs of it. The low byte
// comes before the next tag byte in the stream when the offset's code ends in this tag
// byte. Where a code's end lies in the next tag byte the group takes the commonest width
// it may have: four bits where its first pair ends there, else the shortest.
constexpr TagGroup describe_tag_group(uint32_t t, unsigned read) {
  TagGroup g{{8 << 8, 0, 1, 0, 8, 0, 0}, {0, 0, kNoMatchSlot, 0, 16, 0}};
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
  // The pair's bit `p` from the top, one of the next tag byte's (8..15): 1 under the mask,
  // its wanted value in `want`.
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
      for (unsigned q = 8; q < p + 3; ++q) want_pair_bit(q, 1);
      g.steps.next_read = uint8_t(p + 7 - 8);
      g.steps.all_outputs = uint8_t(outputs + 1);
      set_stop_counts(outputs);
      break;
    }
    if (bit(p + 1) == 0) {  // a match
      if (p > 6) return stop_at(p);
      // The code's pairs (value bit, 1 to go on): `pairs` of them, the last ending in 0.
      unsigned pairs = 0;
      for (unsigned k = 0; k < 2 && pairs == 0; ++k) {
        const unsigned more_at = p + 3 + 2 * k;
        if (more_at >= 8)
          pairs = k == 0 ? 2 : k + 1;
        else if (bit(more_at) == 0)
          pairs = k + 1;
      }
      if (pairs == 0) return stop_at(p);
      const unsigned code_end = p + 2 + 2 * pairs, match_end = code_end + 2;
      if (match_end < 8 || match_end > 15) return stop_at(p);
      bool fits = true;
      const auto want_bit = [&](unsigned q, unsigned value) {
        if (q >= 8)
          want_pair_bit(q, value);
        else if (bit(q) != value)
          fits = false;
      };
      for (unsigned k = 0; k < pairs; ++k) want_bit(p + 3 + 2 * k, k + 1 < pairs ? 1 : 0);
      if (pairs == 1) want_bit(p + 2, 1);  // 3, not 2: after a literal that is a repeat
      want_bit(code_end, 0);
      want_bit(code_end + 1, 0);
      if (!fits) return stop_at(p);
      if (p == read) {
        g.checks.hold_mask = uint16_t(g.checks.hold_mask | kNoMatchBefore);
        g.checks.hold_want = uint16_t(g.checks.hold_want | kNoMatchBefore);
      }
      if (pairs == 1) {
        g.checks.hold_mask = uint16_t(g.checks.hold_mask | kLowTop);
        g.checks.hold_want = uint16_t(g.checks.hold_want | kLowTop);
      }
      const bool low_first = code_end <= 8;
      g.checks.match_slot = uint8_t(outputs);
      g.checks.low_at = uint8_t(literal_count + (low_first ? 0 : 1));
      g.checks.high_shift = uint8_t(16 - code_end);
      g.steps.single_shift = uint8_t((g.steps.single_shift & 31u) | p << 5);
      g.steps.next_read = uint8_t(match_end - 8);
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

// Every group's description, its two halves in tables of their own, and the matches'
// high parts: one object, so that the group loop reaches all three from one register.
struct TagGroupTables {
  std::array<TagSteps, 8 * 256> steps;
  std::array<TagChecks, 8 * 256> checks;
  std::array<uint16_t, 256> match_high;
};

constexpr TagGroupTables make_tag_group_tables() {
  TagGroupTables tables{};
  for (unsigned read = 0; read < 8; ++read)
    for (uint32_t t = 0; t < 256; ++t) {
      const TagGroup g = describe_tag_group(t, read);
      tables.steps[tag_group_index(t, read)] = g.steps;
      tables.checks[tag_group_index(t, read)] = g.checks;
    }
  for (uint32_t b = 0; b < 256; ++b) tables.match_high[b] = match_high_from_code_end(b);
  return tables;
}

alignas(64) inline constexpr TagGroupTables kTagGroups = make_tag_group_tables();

}  // namespace aplib
