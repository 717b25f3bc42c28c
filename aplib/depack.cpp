#include "depack.h"

#include <cstring>

#include "bits.h"

namespace aplib {
namespace {

// Reads tag bits and data bytes. Running past the end yields zeros and marks the reader
// failed; the decode loop checks that once per token, so sound input pays one branch.
class StreamReader {
 public:
  StreamReader(const uint8_t* begin, const uint8_t* end) : in_(begin), end_(end) {}

  uint32_t byte() {
    if (in_ < end_) return *in_++;
    failed_ = true;
    return 0;
  }

  uint32_t bit() {
    if (free_bits_ == 0) {
      tag_ = byte();
      free_bits_ = 8;
    }
    --free_bits_;
    return (tag_ >> free_bits_) & 1u;
  }

  // Values past 2^30 cannot be a sound length or offset part; they fail the reader.
  uint32_t gamma() {
    uint32_t v = 1;
    do {
      v = v << 1 | bit();
      if (v >= (1u << 30)) {
        failed_ = true;
        return v;
      }
    } while (bit());
    return v;
  }

  bool failed() const { return failed_; }

 private:
  const uint8_t* in_;
  const uint8_t* end_;
  uint32_t tag_ = 0;
  unsigned free_bits_ = 0;
  bool failed_ = false;
};

// Copies `length` bytes from `offset` back, checking the source lies inside the output so
// far and the target inside the buffer. Wide steps where the distance allows them and the
// buffer has room for their overshoot; byte steps for tight overlaps and near the end.
bool copy_match(uint8_t*& out, const uint8_t* begin, const uint8_t* end, uint32_t offset,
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
  for (;;) {
    if (in.failed()) return kError;
    if (in.bit() == 0) {  // literal
      if (out == end) return kError;
      *out++ = uint8_t(in.byte());
      last_was_match = false;
    } else if (in.bit() == 0) {  // match, or repeat of the last offset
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
    } else if (in.bit() == 0) {  // short match, or the end marker
      const uint32_t b = in.byte();
      if (b == 0) return in.failed() ? kError : uint32_t(out - dst);
      last_offset = b >> 1;
      if (!copy_match(out, dst, end, last_offset, 2 + (b & 1u))) return kError;
      last_was_match = true;
    } else {  // single byte: zero, or a copy from 1..15 back
      uint32_t back = 0;
      for (int i = 0; i < 4; ++i) back = back << 1 | in.bit();
      if (out == end || back > size_t(out - dst)) return kError;
      *out = back == 0 ? 0 : out[-ptrdiff_t(back)];
      ++out;
      last_was_match = false;
    }
  }
}

}  // namespace aplib
