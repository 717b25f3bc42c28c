// The safe depacker of raw streams (docs/format.md, section 6). Two loops share the
// decoder State between tokens: careful_token takes one token and checks every byte it
// reads and writes; fast_tokens runs while both ends of the buffers are far, reads the
// stream through a 64-bit bit window, and checks only what a token can reach beyond the
// slack. It hands back, at a token boundary, near the ends or for a token it cannot take.
//
//   tag byte     a stream byte that carries token bits, used from its top bit down;
//                `count` says how many of its bits are unread.
//   data byte    a stream byte a token takes whole: a literal, an offset's low byte.
//   bit window   the current tag byte's unread bits, then the stream after it read as if
//                every byte were a tag byte: 64 bits from which a token's kind, gamma
//                codes and 4-bit field are read without waiting on a load.
//   tail         the 64 stream bits after the window, loaded ahead from `in` alone.
//   without_data the window with the data bytes a token took cut out of it.
//   slack        kInSlack and kOutSlack: what a fast step may read and write unchecked.
//   gamma chunk  an entry of kGammaChunks: four (bit, continue) pairs of a gamma code
//                read with one table look-up.
//   last         the last offset, its top bit set when the last token was a match.
//   fast_copy    a match copied in 8- or 16-byte moves that may write past its end, used
//                where the output has room for that.
//   literal-heavy the data of already compressed files: almost every token a literal or
//                a single byte, and most matches short and near. fast_tokens has a second
//                loop for it, which takes such tokens, and the commonest of those matches,
//                a tag byte at a time (take_tag_groups, with the tables of tag_groups.h)
//                and the other tokens as the plain loop does. The plain loop switches to
//                it at a tag byte of eight literals once kGroupHistory bytes are written;
//                it switches back when fewer than two such tokens come between others.
// On x86-64 fast_tokens is built three times, plain, for BMI2 and LZCNT, and for a fast
// PEXT, and best_fast_loop takes the best the CPU runs; elsewhere it is built plain.

#include "depack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bits.h"
#include "check.h"
#include "cpu_features.h"
#include "portability.h"
#include "tag_groups.h"

namespace aplib {
namespace {

// Reads tag bits and data bytes. The current tag byte's unread bits sit at the top of a
// 32-bit word, so two or three of them can be looked at in one step. Running past the end
// yields zeros and marks the reader failed.
class StreamReader {
 public:
  StreamReader(const uint8_t* begin, const uint8_t* end, uint32_t tag, unsigned count)
      : in_(begin), end_(end), tag_(tag), count_(count) {}

  uint32_t byte() {
    if (in_ < end_) [[likely]]
      return *in_++;
    failed_ = true;
    return 0;
  }

  uint32_t bit() {
    if (count_ == 0) refill();
    const uint32_t b = tag_ >> 31;
    tag_ <<= 1;
    --count_;
    return b;
  }

  // The token kind: 0 literal, 2 match, 6 short match, 7 single byte (its tag bits).
  uint32_t kind() {
    if (count_ >= 3) [[likely]] {
      const uint32_t top = tag_ >> 29;
      const unsigned used = top < 4 ? 1 : top < 6 ? 2 : 3;
      tag_ <<= used;
      count_ -= used;
      return top < 4 ? 0 : top < 6 ? 2 : top;
    }
    if (bit() == 0) return 0;
    if (bit() == 0) return 2;
    return 6 | bit();
  }

  // Values past 2^30 cannot be a sound length or offset part; they fail the reader.
  uint32_t gamma() {
    uint32_t v = 1;
    for (;;) {
      uint32_t pair;
      if (count_ >= 2) [[likely]] {
        pair = tag_ >> 30;
        tag_ <<= 2;
        count_ -= 2;
      } else {
        pair = bit() << 1;
        pair |= bit();
      }
      v = v << 1 | pair >> 1;
      if ((pair & 1u) == 0) return v;
      if (v >= (1u << 29)) [[unlikely]] {
        failed_ = true;
        return v;
      }
    }
  }

  uint32_t bits4() {
    if (count_ >= 4) {
      const uint32_t v = tag_ >> 28;
      tag_ <<= 4;
      count_ -= 4;
      return v;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 1 | bit();
    return v;
  }

  bool failed() const { return failed_; }
  const uint8_t* position() const { return in_; }
  uint32_t tag() const { return tag_; }
  unsigned count() const { return count_; }

 private:
  void refill() {
    tag_ = byte() << 24;
    count_ = 8;
  }

  const uint8_t* in_;
  const uint8_t* end_;
  uint32_t tag_ = 0;
  unsigned count_ = 0;
  bool failed_ = false;
};

// Copies `length` bytes from `offset` back, checking the source lies inside the output so
// far and the target inside the buffer. Wide steps where the distance allows them and the
// buffer has room for their overshoot; byte steps for tight overlaps and near the end.
APLIB_ALWAYS_INLINE bool copy_match(uint8_t*& out, const uint8_t* begin, const uint8_t* end,
                                    uint32_t offset, uint32_t length) {
  if (offset == 0 || offset > size_t(out - begin) || length > size_t(end - out)) return false;
  const uint8_t* from = out - offset;
  uint8_t* const stop = out + length;
  const size_t room = size_t(end - out);
  if (offset >= 16 && room >= size_t(length) + 16) {
    for (; out < stop; out += 16, from += 16) std::memcpy(out, from, 16);
  } else if (offset >= 8 && room >= size_t(length) + 8) {
    for (; out < stop; out += 8, from += 8) std::memcpy(out, from, 8);
  } else if (offset == 1) {
    std::memset(out, *from, length);
  } else {
    for (uint8_t* p = out; p < stop; ++p, ++from) *p = *from;
  }
  out = stop;
  return true;
}

// Decoder state between tokens. The current tag byte's unread bits sit at the top of `tag`
// (`count` of them, 0..8), every bit below them zero.
struct State {
  const uint8_t* in;
  uint8_t* out;
  uint64_t tag;
  unsigned count;
  bool last_was_match;
  uint32_t last_offset;
};

// Next: one token for the careful path. Switch: on with the fast loop of the other kind
// (plain, or for literal-heavy data).
enum class Step { Next, Done, Damaged, Switch };

// One token the careful way: every byte read and every byte written is checked.
Step careful_token(State& st, const uint8_t* in_end, uint8_t* begin, uint8_t* end) {
  APLIB_ASSERT(st.count <= 8 && (st.tag << st.count) == 0);
  StreamReader in(st.in, in_end, uint32_t(st.tag >> 32), st.count);
  uint8_t*& out = st.out;
  const uint32_t kind = in.kind();
  if (kind == 0) {  // literal
    if (out == end) return Step::Damaged;
    *out++ = uint8_t(in.byte());
    st.last_was_match = false;
  } else if (kind == 2) {  // match, or repeat of the last offset
    const uint32_t high = in.gamma();
    uint32_t offset, length;
    if (!st.last_was_match && high == 2) {
      offset = st.last_offset;
      length = in.gamma();
    } else {
      const uint32_t part = high - (st.last_was_match ? 2u : 3u);
      if (part >= (1u << 22)) return Step::Damaged;
      offset = part << 8 | in.byte();
      length = in.gamma() + length_bonus(offset);
      st.last_offset = offset;
    }
    if (in.failed() || !copy_match(out, begin, end, offset, length)) return Step::Damaged;
    st.last_was_match = true;
  } else if (kind == 6) {  // short match, or the end marker
    const uint32_t b = in.byte();
    if (b == 0) return in.failed() ? Step::Damaged : Step::Done;
    st.last_offset = b >> 1;
    if (!copy_match(out, begin, end, st.last_offset, 2 + (b & 1u))) return Step::Damaged;
    st.last_was_match = true;
  } else {  // single byte: zero, or a copy from 1..15 back
    const uint32_t back = in.bits4();
    if (out == end || back > size_t(out - begin)) return Step::Damaged;
    *out = back == 0 ? 0 : out[-ptrdiff_t(back)];
    ++out;
    st.last_was_match = false;
  }
  // Once the reader ran past the end the answer can only be an error.
  if (in.failed()) return Step::Damaged;
  st.in = in.position();
  st.tag = uint64_t(in.tag()) << 32;
  st.count = in.count();
  return Step::Next;
}

// The fast path needs this much input and output left at the start of a step. A step reads
// at most a tag byte and 8 literal bytes, then for the next token two 8-byte bit windows and
// a data byte (26 bytes); it writes at most 8 literal bytes, then 8 more for a single byte or
// short match (16). Matches check their own room.
constexpr size_t kInSlack = 32;
constexpr size_t kOutSlack = 16;

APLIB_ALWAYS_INLINE uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
  return v;
}

APLIB_ALWAYS_INLINE uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = byteswap64(v);
  return v;
}

// The bits of `x` under `mask`, packed at the bottom in their order: BMI2's PEXT, written
// out because the intrinsic cannot be inlined through helpers built without BMI2.
APLIB_ALWAYS_INLINE uint64_t gather_bits(uint64_t x, uint64_t mask) {
#if APLIB_X86_64
  uint64_t r;
  __asm__("pextq %2, %1, %0" : "=r"(r) : "r"(x), "r"(mask));
  return r;
#else
  uint64_t r = 0;
  for (uint64_t out = 1; mask != 0; mask &= mask - 1, out <<= 1)
    if (x & mask & (0 - mask)) r |= out;
  return r;
#endif
}

// A gamma code read four (bit, continue) pairs at a time, from one byte of the bit window:
// bits 0-3 the value bits of these pairs, 4-7 how many bits the pairs take (2..8), 8-12
// the value so far when the code starts here, bit 15 set when the code goes on.
constexpr std::array<uint16_t, 256> make_gamma_chunks() {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned bits = 0, pairs = 0;
    bool more = true;
    while (pairs < 4 && more) {
      bits = bits << 1 | ((b >> (7 - 2 * pairs)) & 1u);
      more = ((b >> (6 - 2 * pairs)) & 1u) != 0;
      ++pairs;
    }
    const unsigned first = (1u << pairs) | bits;
    t[b] = uint16_t(bits | (2 * pairs) << 4 | first << 8 | (more ? 0x8000u : 0u));
  }
  return t;
}

constexpr std::array<uint16_t, 256> kGammaChunks = make_gamma_chunks();

// A gamma code from the top of the bit window `w`, `used` bits in; adds its bits to `used`.
// Its extent comes from the first clear continue bit, which keeps table loads off the chain
// from one token's bits to the next. False when the code does not end by bit `limit` of the
// window (the careful path takes such a token). With `two_chunks`, codes of up to two
// chunks (values below 256, like most offsets' high parts in a 64 KiB block) are chosen
// between without a branch; lengths are mostly one chunk. With `pext`, codes of any length
// take the same few steps and no table: for offsets' high parts, whose code lengths vary
// too much for a branch on them. Lengths still come faster from the table, whose load
// waits only on the window where the gathered bits wait on the code's end too.
template <bool two_chunks, bool pext = false>
APLIB_ALWAYS_INLINE bool window_gamma(uint64_t w, unsigned& used, uint32_t& value, int limit) {
  // Where the code ends comes straight from `w`, one step less on that chain.
  const unsigned code_end = unsigned(std::countl_zero(~w & 0x5555555555555555ull >> used)) + 1;
  if (int(code_end) > limit) [[unlikely]]
    return false;
  const uint64_t g = w << used;
  const unsigned span = code_end - used;
  if constexpr (pext) {
    // The value bits are every other bit of the code from its top. All such bits of `g` are
    // gathered at once, in parallel with finding the code's end, then the code's own kept
    // below its leading 1.
    const uint64_t odd = gather_bits(g, 0xAAAAAAAAAAAAAAAAull) | uint64_t(1) << 32;
    value = uint32_t(odd >> (32 - span / 2));
    used = code_end;
    return true;
  }
  uint32_t v = (kGammaChunks[g >> 56] >> 8) & 31u;
  unsigned at = 8;  // the bits v covers when the code is longer
  if constexpr (two_chunks) {
    const unsigned second = kGammaChunks[(g >> 48) & 0xFFu];
    const uint32_t two = v << ((second >> 5) & 7u) | (second & 15u);
    v = span > 8 ? two : v;
    at = 16;
  }
  if (span > at) [[unlikely]] {
    if (!two_chunks) v = 1, at = 0;
    for (; at < span; at += 8) {
      const unsigned e = kGammaChunks[(g << at) >> 56];
      v = v << ((e >> 5) & 7u) | (e & 15u);
    }
  }
  used = code_end;
  value = v;
  return true;
}

// The length bonus by offset / 128: its steps (128, 1280, 32000) all fall on multiples of
// 128, and from 32000 on it stays 2.
constexpr std::array<uint8_t, 251> make_length_bonus() {
  std::array<uint8_t, 251> t{};
  for (uint32_t i = 0; i < t.size(); ++i) t[i] = uint8_t(length_bonus(i * 128));
  return t;
}

constexpr std::array<uint8_t, 251> kLengthBonus = make_length_bonus();

// The bit reader while far from the end of the input. `in` is at the next stream byte, the
// current tag byte has `count` unread bits, and `window` holds those bits followed by the
// stream from `in` on read as tag bytes: 64 bits, all valid at every token boundary. There
// the tag byte is always started (count 1..8), as a tag bit comes next.
// Each token builds the next window from this one, with its data bytes taken out, and the
// 64 stream bits after it (`tail`), which come from loads that wait only on `in`: so the
// chain from one token's bits to the next is a few register steps, never a load.
struct FastBits {
  const uint8_t* in;
  uint64_t window;
  unsigned count;

  // After a data byte, before a tag bit: an empty tag byte is followed by the next tag byte,
  // which the window already holds.
  APLIB_INLINE_ATTRIBUTE void start_tag_if_empty() {
    const bool empty = count == 0;
    in += empty;
    count = empty ? 8 : count;
  }

  // The stream bits after the window: its first 56 + count of them (57..64, as count is
  // 1..8), which is all a token that takes up to 56 bits of the window needs.
  APLIB_INLINE_ATTRIBUTE uint64_t tail() const {
    APLIB_ASSERT(count >= 1 && count <= 8);
    return load_be64(in + 7) << (8 - count);
  }

  // Takes `used` tag bits: the stream bytes they reach become tag bytes. Before a data byte
  // the tag byte may be left empty (count 0..7).
  APLIB_INLINE_ATTRIBUTE void take_bits(unsigned used) {
    APLIB_ASSERT(count >= 1 && count <= 8 && used <= 64);
    in += (used + 7 - count) >> 3;
    count = (count - used) & 7u;
  }

  // The same before a tag bit: a tag byte used up is followed at once by the next (count
  // 1..8).
  APLIB_INLINE_ATTRIBUTE void take_bits_to_tag(unsigned used) {
    in += (used + 8 - count) >> 3;
    count = ((count - used - 1) & 7u) + 1;
  }

  // The tag bits left at the top of `w`, then `w` from `data_bits` further on: the data
  // bytes right after the tag bits taken out.
  APLIB_INLINE_ATTRIBUTE uint64_t without_data(uint64_t w, unsigned data_bits) const {
    const uint64_t rest = ~uint64_t(0) >> count;
    return (w & ~rest) | ((w << data_bits) & rest);
  }
};

// The 2 or 3 bytes of a short match from `from`, `offset` back: through one word, with
// offsets 1 and 2 repeated across it, so no load waits on the store before it. Writes 4
// bytes.
APLIB_ALWAYS_INLINE void store_short_copy(uint8_t* out, const uint8_t* from, uint32_t offset) {
  static_assert(std::endian::native == std::endian::little, "from[0] is the word's low byte");
  uint32_t v;
  std::memcpy(&v, from, 4);
  const uint32_t one = (v & 0xFFu) * 0x01010101u, two = (v & 0xFFFFu) * 0x00010001u;
  v = offset == 1 ? one : offset == 2 ? two : v;
  std::memcpy(out, &v, 4);
}

// Copies a match that the caller has checked: 1 <= offset <= bytes written, and
// length + 32 <= room left. Writes up to 31 bytes past the match, never reads past it.
APLIB_ALWAYS_INLINE void fast_copy(uint8_t* out, uint32_t offset, uint32_t length, size_t written,
                                   size_t room) {
  APLIB_ASSERT(offset >= 1 && offset <= written);
  APLIB_ASSERT(size_t(length) + 32 <= room);
  const uint8_t* from = out - offset;
  uint8_t* const stop = out + length;
  if (offset >= 16) {  // most matches are done after the first two steps
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    while (out + 32 < stop) {
      out += 16;
      from += 16;
      std::memcpy(out + 16, from + 16, 16);
    }
    return;
  }
  if (offset < 8) {
    // Repeat the first `offset` bytes through a word; the bytes after it come from a
    // multiple of the offset that is at least 8 back.
    static_assert(std::endian::native == std::endian::little, "from[0] is the word's low byte");
    uint64_t v;
    if (offset == 1) {
      v = from[0] * 0x0101010101010101ull;
    } else {
      std::memcpy(&v, from, 8);  // bytes past out - 1 are masked off
      unsigned width = 8 * offset;
      v &= ~uint64_t(0) >> (64 - width);
      for (; width < 64; width *= 2) v |= v << width;
    }
    std::memcpy(out, &v, 8);
    if (length <= 8) return;
    static constexpr uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    out += 8;
    from = out - kStride[offset];
  }
  while (out < stop) {
    std::memcpy(out, from, 8);
    out += 8;
    from += 8;
  }
}

// Where the group loop stopped: the next stream byte, the current tag byte and how many of
// its top bits were read (0..7), and the bytes written.
struct GroupsEnd {
  const uint8_t* in;
  uint32_t tag;
  unsigned read;
  size_t written;
};

// The next tag byte, out of the 9 bytes from `in` (the first 8 in `ahead`) held in
// registers rather than loaded once the literals are counted: one load less on the chain
// from group to group. BEXTR gives 0 for a field past the word, a shift by 64 the first
// byte: either way the ninth byte then comes in through the mask.
template <bool bmi>
APLIB_ALWAYS_INLINE uint32_t next_tag_byte(uint64_t ahead, uint32_t ninth, const TagSteps& g) {
#if APLIB_X86_64
  if constexpr (bmi) {
    uint64_t field;
    __asm__("bextrq %2, %1, %0" : "=r"(field) : "r"(ahead), "r"(uint64_t(g.next_field)));
    return uint32_t(field) | (ninth & g.ninth);
  }
#endif
  const uint32_t first_to_ninth = (uint32_t(ahead) ^ ninth) & g.ninth;
  return (uint32_t(ahead >> (g.next_field & 63u)) ^ first_to_ninth) & 0xFFu;
}

// The last offset, with the top bit set when the last token was a match (offsets stay
// below 2^30): one register for both.
constexpr uint32_t kWasMatch = 1u << 31;

// Literals, single bytes and the commonest matches a tag byte at a time, from one table
// entry each: the group's literal bytes in one or two moves (around a single byte), the
// single byte read back, the match's two bytes copied, and the next tag byte found past
// the data bytes. Every group makes the match copy, one without a match past its own
// bytes, so that no branch waits on the kind of group. `in` is the next stream byte, and
// the top `read` bits of tag byte `t` are taken. Writes up to 22 bytes past `out` and
// reads up to 17 past `in`, so the caller keeps both that far from the ends; the output
// holds kGroupHistory bytes or more, so neither a single byte nor a match copy reaches
// before it. Stops before a token of another kind, or once `in` or `out` passes its
// limit; `last` then says what the last token was.
template <bool bmi>
APLIB_ALWAYS_INLINE GroupsEnd take_tag_groups(const uint8_t* in, uint32_t t, unsigned read,
                                              uint8_t*& out_ref, uint32_t& last,
                                              const uint8_t* in_limit, const uint8_t* out_limit) {
  uint8_t* out = out_ref;
  // The last offset, and the last group's match slot: kNoMatchSlot unless it ended with a
  // match.
  uint32_t last_offset = last & ~kWasMatch;
  uint32_t last_slot = last >= kWasMatch ? 0 : kNoMatchSlot;
  for (;;) {
    // A group moves `in` on by at most 9 bytes and `out` by at most 8: so many groups keep
    // both within their limits, and the loop counts them down rather than test both.
    size_t groups = std::min(size_t(in_limit - in) / 16, size_t(out_limit - out) / 8) + 1;
    if (in > in_limit || out > out_limit) groups = 0;
    // The table's row for `read`, kept apart from `t` so that the next group's entry is
    // one step from the next tag byte.
    uint32_t row = tag_group_index(0, read);
    for (; groups != 0; --groups) {
      const TagSteps& g = kTagGroups.steps[row + t];
      const TagChecks& c = kTagGroups.checks[row + t];
      const uint64_t ahead = load_le64(in);
      const uint32_t next = next_tag_byte<bmi>(ahead, in[8], g);
      const uint32_t pair = t << 8 | next;
      std::memcpy(out, in, 8);
      std::memcpy(out + g.single_slot + 1, in + g.single_slot, 8);
      // The single byte: a zero written first is what a field of 0 reads back, so no mask
      // waits on the field.
      uint8_t* const single_at = out + g.single_slot;
      *single_at = 0;
      *single_at = single_at[-ptrdiff_t((pair >> (g.single_shift & 31u)) & 15u)];
      const uint32_t low = in[c.low_at];
      const uint32_t offset = match_high_part(kTagGroups.match_high, c, pair) | low;
      uint8_t* const match_at = out + c.match_slot;
      uint16_t two;
      std::memcpy(&two, match_at - offset, 2);
      std::memcpy(match_at, &two, 2);
      if (!group_holds(c, hold_key(next, last_slot, low))) [[unlikely]] {
        const unsigned outputs = outputs_before_stop(c);
        if (outputs != 0) last_slot = kNoMatchSlot;
        last = last_offset | (last_slot != kNoMatchSlot ? kWasMatch : 0);
        const size_t written = size_t(out + outputs - out_ref);
        out_ref = out + outputs;
        return {in + literals_before_stop(c), t, stop_bit(g), written};
      }
      // A match's offset becomes the last (a select, as a branch here would be as hard to
      // foretell as the matches).
      last_slot = c.match_slot;
      last_offset = last_slot != kNoMatchSlot ? offset : last_offset;
      out += g.all_outputs;
      in += g.step;
      t = next;
      row = tag_group_index(0, g.next_read);
    }
    read = row / 256;
    if (in > in_limit || out > out_limit) {
      const size_t written = size_t(out - out_ref);
      out_ref = out;
      last = last_offset | (last_slot != kNoMatchSlot ? kWasMatch : 0);
      return {in, t, read, written};
    }
  }
}

// Tokens while far from both ends of the buffers, each bounds-checked only where a token
// can reach further than the slack. Leaves at a token boundary: out of the fast region, or
// before a token the careful path must take, or for the loop of the other kind. Every token
// writes at least one byte, so this ends like the careful loop. `pext` reads offsets' high
// parts with PEXT. With `literal_heavy`, literals, single bytes and the commonest matches
// between them go a tag byte at a time through take_tag_groups for as long as at least two
// of them come between other tokens; the plain loop switches to it at a tag byte of eight
// literals. Two loops rather than one with a flag, so that each keeps its own registers.
template <bool bmi, bool pext, bool literal_heavy>
APLIB_ALWAYS_INLINE Step fast_tokens(State& st, const uint8_t* in_end, uint8_t* begin,
                                     uint8_t* end) {
  if (size_t(in_end - st.in) < kInSlack || size_t(end - st.out) < kOutSlack) return Step::Next;
  const uint8_t* const in_limit = in_end - kInSlack;
  uint8_t* const out_limit = end - kOutSlack;
  // Matches ending past this leave fast_copy too little room for its overshoot. Kept as a
  // loop constant, the test per match is an add and a compare with no reload of `end`.
  const uintptr_t copy_limit = uintptr_t(end) - 32;
  const uint8_t* const group_out_limit = end - 32;
  FastBits bits{st.in, st.tag | load_be64(st.in) >> st.count, st.count};
  bits.start_tag_if_empty();
  uint8_t* out = st.out;
  uint32_t last = st.last_offset | (st.last_was_match ? kWasMatch : 0);
  Step step = Step::Next;
  // A match's copy, or false for an offset reaching before the first byte or a copy past the
  // end. Each kind of match has its own copy of this, and so of its branches.
  const auto copy = [&](uint32_t offset, uint32_t length) APLIB_INLINE_ATTRIBUTE {
    if (offset - 1 >= size_t(out - begin)) [[unlikely]]
      return false;
    if (uintptr_t(out) + length > copy_limit) [[unlikely]]  // near the end: exactly, if at all
      return copy_match(out, begin, end, offset, length);
    fast_copy(out, offset, length, size_t(out - begin), size_t(end - out));
    out += length;
    return true;
  };

  while (bits.in <= in_limit && out <= out_limit) {
    // At a token boundary the tag byte is started: a tag bit comes next.
    APLIB_ASSERT(bits.count >= 1 && bits.count <= 8);
    uint64_t w = bits.window;
    uint64_t tail = bits.tail();
    if constexpr (literal_heavy) {
      if (w >> 63 == 0 || w >> 61 == 7) {
        if (out > group_out_limit) {
          step = Step::Switch;
          break;
        }
        const unsigned read = 8 - bits.count;
        const GroupsEnd e = take_tag_groups<bmi>(bits.in, uint32_t(w >> (56 + read)), read, out,
                                                 last, in_limit, group_out_limit);
        bits.in = e.in;
        bits.count = 8 - e.read;
        bits.window = uint64_t((e.tag << e.read) & 0xFFu) << 56 | load_be64(e.in) >> bits.count;
        if (e.written < 2) {
          step = Step::Switch;
          break;
        }
        continue;
      }
    }
    if (w >> 63 == 0) {
      // A run of literal bits within the current tag byte: their data bytes follow each
      // other in the stream.
      const unsigned run = unsigned(std::countl_zero(w | uint64_t(1) << (63 - bits.count)));
      std::memcpy(out, bits.in, 8);
      out += run;
      bits.in += run;
      bits.count -= run;
      last &= ~kWasMatch;
      if (run == 8) [[unlikely]] {  // 72 bits: more than the window and tail hold
        bits.window =
            ((w << run) & ~(~uint64_t(0) >> bits.count)) | load_be64(bits.in) >> bits.count;
        bits.start_tag_if_empty();
        if (out <= group_out_limit && size_t(out - begin) >= kGroupHistory) {
          step = Step::Switch;  // literal-heavy data
          break;
        }
        continue;
      }
      bits.window = bits.without_data(w << run, 8 * run) | tail >> (64 - 9 * run);
      // Unless the run used up the tag byte, a 1 bit stopped it: another kind of token
      // follows, and the slack covers it too. Else the next tag byte's first bit decides,
      // a test taken far less often than whether the run used up its byte.
      bits.start_tag_if_empty();
      w = bits.window;
      if (w >> 63 == 0) continue;
      tail = bits.tail();
    }
    const size_t written = size_t(out - begin);
    if (w >> 61 == 7) {
      // A single byte (111 and 4 bits): zero, or a copy from 1..15 back. The source byte is
      // read either way (for zero, the output's next byte, which the mask drops).
      const uint32_t back = unsigned(w >> 57) & 15u;
      if (back > written) [[unlikely]] {
        step = Step::Damaged;
        break;
      }
      bits.take_bits_to_tag(7);
      bits.window = w << 7 | tail >> 57;
      *out = uint8_t(out[-ptrdiff_t(back)] & (0u - uint32_t(back != 0)));
      ++out;
      last &= ~kWasMatch;
      continue;
    }
    if (w >> 61 == 6) {
      // A short match (110 and a byte): offset 1..127, length 2 or 3, or the end marker.
      bits.take_bits(3);
      const uint32_t b = *bits.in;
      const uint32_t offset = b >> 1;
      if (offset - 1 >= written) [[unlikely]] {  // offset 0 wraps round too
        step = b == 0 ? Step::Done : Step::Damaged;
        break;
      }
      bits.window = bits.without_data(w << 3, 8) | tail >> 53;
      ++bits.in;
      bits.start_tag_if_empty();
      store_short_copy(out, out - offset, offset);
      out += 2 + (b & 1u);
      last = offset | kWasMatch;
      continue;
    }
    // Match: gamma high part, then (unless a repeat) the low byte and a gamma length. Codes
    // too long for the window leave the whole token to the careful path. Ending by bit 56 of
    // the window keeps the rest of the tag byte then current inside it.
    uint32_t offset, length;
    // A repeat, high 2 right after a literal (bits 10 00), told from the bits rather than
    // the value, so that the branch resolves early and only other matches read a high part.
    // The repeat's length code then starts at a fixed bit.
    if (last < kWasMatch && w >> 60 == 8) {
      unsigned used = 4;
      if (!window_gamma<false>(w, used, length, 56)) break;
      bits.take_bits_to_tag(used);
      bits.window = w << used | tail >> (64 - used);
      offset = last;
      if (!copy(offset, length)) {
        step = Step::Damaged;
        break;
      }
      last = offset | kWasMatch;
      continue;
    }
    unsigned used = 2;
    uint32_t high;
    if (!window_gamma<true, pext>(w, used, high, 56)) break;
    const uint32_t part = high - 3 + (last >> 31);
    if (part >= (1u << 22)) {
      step = Step::Damaged;
      break;
    }
    bits.take_bits(used);
    offset = part << 8 | *bits.in++;
    // The window after the low byte; 56 - used bits of it are valid, and the length code
    // must leave at least a tag byte's worth of them.
    const uint64_t w2 = bits.without_data(w << used, 8);
    unsigned used2 = 0;
    if (!window_gamma<false>(w2, used2, length, 48 - int(used))) [[unlikely]] {
      // Back to the token's start for the careful path. The count and position then
      // follow from these, so the loop keeps no copy of them (the window is still `w`).
      bits.count = ((bits.count + used - 1) & 7u) + 1;
      bits.in -= 1 + ((used + 7 - bits.count) >> 3);
      break;
    }
    bits.take_bits_to_tag(used2);
    bits.window = w2 << used2 | tail >> (56 - used - used2);
    length += kLengthBonus[std::min(offset >> 7, 250u)];
    if (!copy(offset, length)) {
      step = Step::Damaged;
      break;
    }
    last = offset | kWasMatch;
  }
  st.in = bits.in;
  st.tag = bits.window & ~(~uint64_t(0) >> bits.count);
  st.count = bits.count;
  st.out = out;
  st.last_was_match = last >= kWasMatch;
  st.last_offset = last & ~kWasMatch;
  return step;
}

#if APLIB_X86_64
// The same loops built for CPUs with BMI2 and LZCNT (shifts by a register without the
// count register and flags, and a count of leading zeros without a branch on zero), and
// for those among them with a fast PEXT.
template <bool pext, bool literal_heavy>
APLIB_TARGET_BMI2 Step fast_tokens_bmi2(State& st, const uint8_t* in_end, uint8_t* begin,
                                        uint8_t* end) {
  return fast_tokens<true, pext, literal_heavy>(st, in_end, begin, end);
}
#endif

template <bool literal_heavy>
Step fast_tokens_generic(State& st, const uint8_t* in_end, uint8_t* begin, uint8_t* end) {
  return fast_tokens<false, false, literal_heavy>(st, in_end, begin, end);
}

using FastTokens = Step (*)(State&, const uint8_t*, uint8_t*, uint8_t*);

// The plain loop and the literal-heavy one of a build.
struct FastLoops {
  FastTokens plain;
  FastTokens literal_heavy;
};

FastLoops fast_loops_for(FastLoop loop) {
  switch (loop) {
#if APLIB_X86_64
    case FastLoop::Bmi2:
      return {fast_tokens_bmi2<false, false>, fast_tokens_bmi2<false, true>};
    case FastLoop::Pext:
      return {fast_tokens_bmi2<true, false>, fast_tokens_bmi2<true, true>};
#else
    case FastLoop::Bmi2:  // never chosen: fast_loop_runs_here says no
    case FastLoop::Pext:
#endif
    case FastLoop::Careful:
      return {nullptr, nullptr};
    case FastLoop::Generic:
      break;
  }
  return {fast_tokens_generic<false>, fast_tokens_generic<true>};
}

FastLoop best_fast_loop() {
  static const FastLoop best = cpu_has_fast_pext()    ? FastLoop::Pext
                               : cpu_has_bmi2_lzcnt() ? FastLoop::Bmi2
                                                      : FastLoop::Generic;
  return best;
}

}  // namespace

bool fast_loop_runs_here(FastLoop loop) {
  switch (loop) {
    case FastLoop::Pext:  // slow PEXT still gives the right answers
    case FastLoop::Bmi2:
      return cpu_has_bmi2_lzcnt();
    case FastLoop::Generic:
    case FastLoop::Careful:
      break;
  }
  return true;
}

uint32_t depack_raw_with(FastLoop loop, const uint8_t* src, size_t srclen, uint8_t* dst,
                         size_t dstlen) {
  if (src == nullptr || dst == nullptr || srclen == 0 || dstlen == 0) return kError;
  const uint8_t* const in_end = src + srclen;
  uint8_t* const end = dst + dstlen;
  State st{src + 1, dst, 0, 0, false, 0};
  *st.out++ = src[0];
  const FastLoops fast = fast_loops_for(loop);
  if (fast.plain == nullptr) {
    for (;;) {
      const Step step = careful_token(st, in_end, dst, end);
      if (step == Step::Done) return uint32_t(st.out - dst);
      if (step == Step::Damaged) return kError;
    }
  }
  bool literal_heavy = false;
  for (;;) {
    Step step = (literal_heavy ? fast.literal_heavy : fast.plain)(st, in_end, dst, end);
    if (step == Step::Switch) {
      literal_heavy = !literal_heavy;
      continue;
    }
    literal_heavy = false;
    if (step == Step::Next) step = careful_token(st, in_end, dst, end);
    if (step == Step::Done) return uint32_t(st.out - dst);
    if (step == Step::Damaged) return kError;
  }
}

uint32_t depack_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
  return depack_raw_with(best_fast_loop(), src, srclen, dst, dstlen);
}

}  // namespace aplib
