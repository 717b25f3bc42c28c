/*
 * Reads a raw stream one token at a time, growing the output and counting the kinds of token it
 * meets. Reader hands out whole bytes and single bits from one shared position, copy appends bytes
 * already produced, and decode_stream runs the loop. The last offset and whether the previous
 * token was a match carry over, since both affect how later tokens read. Bad input throws
 * Malformed, which decode_stream turns into nullopt.
 */
#include "stream_checker.h"

#include <stdexcept>

namespace {

struct Malformed : std::runtime_error {
  Malformed() : std::runtime_error("malformed stream") {}
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& s) : s_(s) {}

  uint8_t byte() {
    if (at_ >= s_.size()) throw Malformed();
    return s_[at_++];
  }
  unsigned bit() {
    // A tag byte is fetched when its first bit is needed, so whole bytes and tag bytes interleave
    // in the stream. Bits leave from the top.
    if (left_ == 0) {
      tag_ = byte();
      left_ = 8;
    }
    --left_;
    return (tag_ >> left_) & 1;
  }
  // Starts from an implied 1, then reads pairs of a value bit and a continue bit: 1,1,0,0 gives 3,
  // then 6. The smallest result is 2.
  uint64_t gamma() {
    uint64_t v = 1;
    do {
      v = 2 * v + bit();
      if (v > (1ull << 40)) throw Malformed();
    } while (bit());
    return v;
  }
  size_t at() const { return at_; }

 private:
  const std::vector<uint8_t>& s_;
  size_t at_ = 0;
  uint8_t tag_ = 0;
  int left_ = 0;
};

void copy(std::vector<uint8_t>& out, uint64_t offset, uint64_t length) {
  if (offset == 0 || offset > out.size() || length > (1u << 28)) throw Malformed();
  // The source moves along with the growing output, so an offset shorter than the length repeats
  // fresh bytes; offset 1 extends a run.
  for (uint64_t i = 0; i < length; ++i) out.push_back(out[out.size() - offset]);
}

}  // namespace

std::optional<DecodedStream> decode_stream(const std::vector<uint8_t>& stream) {
  DecodedStream d;
  Reader in(stream);
  auto& out = d.bytes;
  bool after_match = false;
  uint64_t last = 0;
  try {
    out.push_back(in.byte());
    for (;;) {
      if (in.bit() == 0) {
        out.push_back(in.byte());
        ++d.use.literals;
        after_match = false;
      } else if (in.bit() == 0) {
        const uint64_t h = in.gamma();
        if (!after_match && h == 2) {
          if (last == 0) throw Malformed();
          copy(out, last, in.gamma());
          ++d.use.repeats;
        } else {
          // After a literal, 2 means a repeat, so offsets count from 3: h = 4 and byte 16 give
          // 272. After a match they count from 2.
          const uint64_t offset = (h - (after_match ? 2 : 3)) * 256 + in.byte();
          uint64_t length = in.gamma();
          // Gamma starts at 2, so the shortest match is 4 bytes below offset 128, 2 up to 1279, 3
          // up to 31999 and 4 beyond.
          if (offset < 128)
            length += 2;
          else if (offset >= 32000)
            length += 2;
          else if (offset >= 1280)
            length += 1;
          copy(out, offset, length);
          last = offset;
          ++d.use.matches;
          d.use.match_offsets.push_back(uint32_t(offset));
        }
        after_match = true;
      } else if (in.bit() == 0) {
        const uint8_t b = in.byte();
        if (b == 0) break;
        // Seven bits of offset and one of length: 0x29 copies 3 bytes from 20 back. A byte of 1
        // gives offset 0, which copy rejects.
        last = b >> 1;
        copy(out, last, 2 + (b & 1));
        ++d.use.short_matches;
        d.use.match_offsets.push_back(uint32_t(last));
        after_match = true;
      } else {
        unsigned back = 0;
        for (int i = 0; i < 4; ++i) back = back * 2 + in.bit();
        if (back == 0) {
          out.push_back(0);
          ++d.use.zero_bytes;
        } else {
          if (back > out.size()) throw Malformed();
          out.push_back(out[out.size() - back]);
          ++d.use.near_bytes;
        }
        after_match = false;
      }
    }
  } catch (const Malformed&) {
    return std::nullopt;
  }
  d.consumed = in.at();
  return d;
}
