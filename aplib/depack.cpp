#include "depack.h"

#include <array>
#include <cstring>

#include "bits.h"

namespace aplib {
namespace {

// What the four (bit, continue) pairs of a tag byte say about a gamma code: the value bits
// of the pairs, first pair highest, and how many pairs the code takes (5: more than four).
struct GammaStep {
  uint8_t bits;
  uint8_t pairs;
};

constexpr std::array<GammaStep, 256> make_gamma_steps() {
  std::array<GammaStep, 256> steps{};
  for (unsigned b = 0; b < 256; ++b) {
    uint8_t bits = 0, pairs = 5;
    for (unsigned k = 0; k < 4; ++k) {
      bits = uint8_t(bits << 1 | ((b >> (7 - 2 * k)) & 1u));
      if (((b >> (6 - 2 * k)) & 1u) == 0) {
        pairs = uint8_t(k + 1);
        bits = uint8_t(bits << (3 - k));
        break;
      }
    }
    steps[b] = GammaStep{bits, pairs};
  }
  return steps;
}

constexpr std::array<GammaStep, 256> kGammaSteps = make_gamma_steps();

// Reads tag bits and data bytes. The current tag byte's unread bits sit at the top of a
// 32-bit word, so two or three of them can be looked at in one step. Running past the end
// yields zeros and marks the reader failed.
class StreamReader {
 public:
  StreamReader(const uint8_t* begin, const uint8_t* end) : in_(begin), end_(end) {}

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
inline __attribute__((always_inline)) bool copy_match(uint8_t*& out, const uint8_t* begin,
                                                      const uint8_t* end, uint32_t offset,
                                                      uint32_t length) {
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

}  // namespace

uint32_t depack_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
  if (src == nullptr || dst == nullptr || srclen == 0 || dstlen == 0) return kError;
  StreamReader in(src, src + srclen);
  uint8_t* out = dst;
  uint8_t* const end = dst + dstlen;
  bool last_was_match = false;
  uint32_t last_offset = 0;

  *out++ = uint8_t(in.byte());
  // Every token writes at least one byte, so the loop ends by the time the output is full
  // even when a damaged stream runs past its end (the reader then yields zero bits, which
  // read as literals); the end marker is trusted only if the reader never ran out.
  for (;;) {
    const uint32_t kind = in.kind();
    if (kind == 0) {  // literal
      if (out == end) return kError;
      *out++ = uint8_t(in.byte());
      last_was_match = false;
    } else if (kind == 2) {  // match, or repeat of the last offset
      const uint32_t high = in.gamma();
      uint32_t offset, length;
      if (!last_was_match && high == 2) {
        offset = last_offset;
        length = in.gamma();
      } else {
        const uint32_t part = high - (last_was_match ? 2u : 3u);
        if (part >= (1u << 22)) return kError;
        offset = part << 8 | in.byte();
        length = in.gamma() + length_bonus(offset);
        last_offset = offset;
      }
      if (in.failed() || !copy_match(out, dst, end, offset, length)) return kError;
      last_was_match = true;
    } else if (kind == 6) {  // short match, or the end marker
      const uint32_t b = in.byte();
      if (b == 0) return in.failed() ? kError : uint32_t(out - dst);
      last_offset = b >> 1;
      if (!copy_match(out, dst, end, last_offset, 2 + (b & 1u))) return kError;
      last_was_match = true;
    } else {  // single byte: zero, or a copy from 1..15 back
      const uint32_t back = in.bits4();
      if (out == end || back > size_t(out - dst)) return kError;
      *out = back == 0 ? 0 : out[-ptrdiff_t(back)];
      ++out;
      last_was_match = false;
    }
  }
}

}  // namespace aplib
