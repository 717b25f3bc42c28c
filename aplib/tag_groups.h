// What one tag byte says when its tokens are literals and single bytes: the depacker's
// literal-heavy loop (depack.cpp) takes such a tag byte whole, from one table entry, with
// no branch per token.
//
//   group        the tokens that begin in one tag byte's unread bits, in order, up to the
//                first that is neither a literal nor a single byte (the stop), or up to a
//                second single byte.
//   slot         an output byte of the group, counted from the group's first.
//   pending      a last token whose first one or two bits ('1' or '11') end the tag byte:
//                a single byte when the next tag byte starts with the bits that make it
//                111, else a match or short match, which stops the group.
//   pair         the tag byte and the next one as a 16-bit word, the tag byte on top: a
//                single byte's 4-bit field is (pair >> shift) & 15, wherever it lies.
#pragma once

#include <array>
#include <cstdint>

namespace aplib {

struct TagGroup {
  uint16_t next_field;   // 8 x the literals, whose data bytes follow in order: where the
                         // next tag byte lies, in bits | its width (8) << 8, the form of
                         // BMI1's BEXTR
  uint8_t ninth;         // 0xFF when that is 64 bits on (8 literals), else 0
  uint8_t step;          // the literals and the next tag byte: how far `in` moves on
  uint8_t all_outputs;   // output bytes of the group, a pending single byte counted
  uint8_t slot_holds;    // the slot of the group's single byte, 8 if none (literals after
                         // it come from one byte later in the stream) | h << 4: the group
                         // holds when next tag byte + 64 x h reaches 256, h 4 always, 2 or 1
                         // for a pending single byte, 0 never (a stop)
  uint8_t single_shift;  // where its 4-bit field lies in the pair | the bit (0 = top) where
                         // a stop or pending token begins << 5 (a 32-bit shift takes the
                         // low five bits alone)
  uint8_t next_read;     // bits of the next tag byte that the group's last token took: a
                         // byte of its own, so the next group's row needs no mask
};
static_assert(sizeof(TagGroup) == 8);

constexpr unsigned single_slot(const TagGroup& g) { return g.slot_holds & 15u; }

// Whether the group holds, given the next tag byte.
constexpr bool group_holds(const TagGroup& g, uint32_t next) {
  return ((next + (uint32_t(g.slot_holds & 0xF0u) << 2)) & 0x100u) != 0;
}

// The output bytes before the stop of a group that does not hold: a pending single byte
// that turned out to be another token is not one.
constexpr unsigned outputs_before_stop(const TagGroup& g) {
  return g.all_outputs - ((g.slot_holds & 0xF0u) != 0 ? 1u : 0u);
}

constexpr unsigned stop_bit(const TagGroup& g) { return g.single_shift >> 5; }

// The literals' data bytes: how far the next tag byte lies from the group's first.
constexpr unsigned literals(const TagGroup& g) { return g.step - 1u; }

// The group of tag byte t after its top `read` bits (0..7) were taken.
constexpr TagGroup describe_tag_group(uint32_t t, unsigned read) {
  TagGroup g{8 << 8, 0, 1, 0, 8 | 4 << 4, 0, 0};
  unsigned outputs = 0;
  const auto bit = [&](unsigned p) { return (t >> (7 - p)) & 1u; };
  const auto stop_at = [&](unsigned p) {
    g.slot_holds = uint8_t(g.slot_holds & 15u);
    g.next_read = 0;
    g.all_outputs = uint8_t(outputs);
    g.single_shift = uint8_t((g.single_shift & 31u) | p << 5);
    return g;
  };
  unsigned p = read;
  bool single = false;
  while (p < 8) {
    if (bit(p) == 0) {  // literal
      g.next_field = uint16_t(g.next_field + 8);
      g.ninth = (g.next_field & 0xFFu) == 64 ? 0xFF : 0;
      ++g.step;
      ++outputs;
      ++p;
      continue;
    }
    if (p == 7 || (p == 6 && bit(7) == 1)) {  // '1' or '11': the next tag byte decides
      if (single) return stop_at(p);
      g.single_shift = uint8_t((9 - p) | p << 5);
      g.slot_holds = uint8_t(outputs | (p == 7 ? 1 : 2) << 4);  // p 7: 11; p 6: 1
      g.next_read = uint8_t(p + 7 - 8);
      g.all_outputs = uint8_t(outputs + 1);
      return g;
    }
    if (bit(p + 1) == 0 || bit(p + 2) == 0) return stop_at(p);  // a match or short match
    // 111 and four bits, perhaps on into the next tag byte
    g.slot_holds = uint8_t(outputs | 4 << 4);
    g.single_shift = uint8_t(9 - p);
    single = true;
    ++outputs;
    p += 7;
  }
  g.next_read = uint8_t(p - 8);
  g.all_outputs = uint8_t(outputs);
  return g;
}

// Indexed by the bits read of the tag byte, times 256, plus the tag byte.
constexpr uint32_t tag_group_index(uint32_t t, unsigned read) { return read * 256 + t; }

inline constexpr auto kTagGroups = [] {
  std::array<TagGroup, 8 * 256> table{};
  for (unsigned read = 0; read < 8; ++read)
    for (uint32_t t = 0; t < 256; ++t)
      table[tag_group_index(t, read)] = describe_tag_group(t, read);
  return table;
}();

}  // namespace aplib
