// What one tag byte says when its tokens are literals and single bytes: the depacker's
// literal-heavy loop (depack.cpp) takes such a tag byte whole, from one table entry, with
// no branch per token.
//
//   group        the tokens that begin in one tag byte's unread bits, in order, up to the
//                first that is neither a literal nor a single byte (the stop).
//   slot         an output byte of the group, counted from the group's first.
//   pending      a last token whose first one or two bits ('1' or '11') end the tag byte:
//                a single byte when the next tag byte starts with the bits that make it
//                111, else a match or short match the loop leaves to the token decoder.
//   pair         the tag byte and the next one as a 16-bit word, the tag byte on top: a
//                single byte's 4-bit field is (pair >> shift) & 15, wherever it lies.
#pragma once

#include <array>
#include <cstdint>

namespace aplib {

struct TagGroup {
  uint8_t literals;      // literal tokens: their data bytes follow the tag byte in order
  uint8_t outputs;       // output bytes of the group's literals and single byte, in slots
  uint8_t single_slot;   // the slot of the single byte decided in this tag byte, else 8
  uint8_t single_shift;  // where its 4-bit field lies in the pair; 16 (a zero) when none
  uint8_t pending_slot;  // the slot of a pending single byte (= outputs), else 8
  uint8_t pending_shift;   // where its 4-bit field lies in the pair; 16 when none
  uint8_t next_unread;     // the next tag byte's unread bits after the group, as a mask
  uint8_t stop;            // the bit (0 = top) where the stop or pending token begins
  uint16_t next_must_be;   // the group ends as described when (next tag byte | this) is 0xFF
  uint8_t outputs_with_pending;  // outputs, and the pending single byte when there is one
  uint8_t unused[5];
};
static_assert(sizeof(TagGroup) == 16);

// The group of the unread bits of tag byte t under `unread` (0xFF >> k for k bits read).
constexpr TagGroup describe_tag_group(uint32_t t, uint32_t unread) {
  TagGroup g{0, 0, 8, 16, 8, 16, 0xFF, 8, 0xFF, 0, {}};
  const auto bit = [&](unsigned p) { return (t >> (7 - p)) & 1u; };
  unsigned p = 8 - unsigned(std::popcount(unread));
  while (p < 8) {
    if (bit(p) == 0) {  // literal
      ++g.literals;
      ++g.outputs;
      ++p;
      continue;
    }
    if (p == 7 || (p == 6 && bit(7) == 1)) {  // '1' or '11': the next tag byte decides
      g.pending_slot = g.outputs;
      g.pending_shift = uint8_t(9 - p);
      g.next_must_be = uint16_t(0xFF >> (p - 5));  // p 7: top two bits 11; p 6: top bit 1
      g.next_unread = uint8_t(0xFF >> (p + 7 - 8));
      g.stop = uint8_t(p);
      g.outputs_with_pending = uint8_t(g.outputs + 1);
      return g;
    }
    if (bit(p + 1) == 0 || bit(p + 2) == 0) {  // a match or a short match
      g.next_must_be = 0x100;                  // never: the group always stops here
      g.stop = uint8_t(p);
      g.outputs_with_pending = g.outputs;
      return g;
    }
    g.single_slot = g.outputs;  // 111 and four bits, perhaps into the next tag byte
    g.single_shift = uint8_t(9 - p);
    ++g.outputs;
    p += 7;
  }
  g.next_unread = uint8_t(0xFF >> (p - 8));
  g.outputs_with_pending = g.outputs;
  return g;
}

// Indexed by a tag byte's unread bits with a marker bit above them: (t & unread) |
// (unread + 1), so that every count of unread bits has entries of its own.
inline constexpr auto kTagGroups = [] {
  std::array<TagGroup, 512> table{};
  for (uint32_t unread = 1; unread <= 0xFF; unread = unread << 1 | 1)
    for (uint32_t t = 0; t <= unread; ++t) table[t | (unread + 1)] = describe_tag_group(t, unread);
  return table;
}();

}  // namespace aplib
