// The tag-bit writer, the token encoder on top of it, and the exact bit price of every token.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace aplib {

constexpr uint32_t kError = 0xFFFFFFFFu;

// Bit prices of the tokens.
constexpr uint32_t kFirstLiteralBits = 8;  // the first byte carries no tag bit
constexpr uint32_t kLiteralBits = 9;       // 0 + byte
constexpr uint32_t kSingleByteBits = 7;    // 111 + 4 bits
constexpr uint32_t kShortMatchBits = 11;   // 110 + byte
constexpr uint32_t kEndMarkerBits = 11;    // 110 + 0x00

constexpr uint32_t kSingleByteMaxOffset = 15;
constexpr uint32_t kShortMatchMaxOffset = 127;
constexpr uint32_t kShortMatchMinLength = 2;
constexpr uint32_t kShortMatchMaxLength = 3;

// Bits of the gamma code of v >= 2: two per bit below the leading one. (v | 1 has v's width
// and tells the compiler it is not zero; the index of the leading one is written as
// clz ^ 31, which compiles to a single bsr where bit_width - 1 takes three.)
constexpr uint32_t gamma_bits_by_width(uint32_t v) {
  return 2u * (uint32_t(std::countl_zero(v | 1u)) ^ 31u);
}

// gamma_bits of every value below 256.
inline constexpr auto kSmallGammaBits = [] {
  std::array<uint8_t, 256> t{};
  for (uint32_t v = 0; v < t.size(); ++v) t[v] = uint8_t(gamma_bits_by_width(v));
  return t;
}();

// The same. Values below 256, most lengths and offsets' high parts, come from the table: a
// build that cannot assume lzcnt takes bsr for the width, which costs several times as much
// on some CPUs (AMD's Zen 3 among them) and made the optimal parser 4 % slower there.
constexpr uint32_t gamma_bits(uint32_t v) {
  return v < kSmallGammaBits.size() ? kSmallGammaBits[v] : gamma_bits_by_width(v);
}

// A normal match stores length - bonus, so far and very near offsets pay for their length.
constexpr uint32_t length_bonus(uint32_t offset) {
  if (offset < 128) return 2;
  if (offset < 1280) return 0;
  if (offset < 32000) return 1;
  return 2;
}

// The shortest length a normal match at this offset can carry (its stored length is >= 2).
constexpr uint32_t min_match_length(uint32_t offset) { return 2 + length_bonus(offset); }

// The gamma value that carries an offset's high part; after a literal, 2 means "repeat".
constexpr uint32_t offset_high_code(uint32_t offset, bool last_was_match) {
  return (offset >> 8) + (last_was_match ? 2u : 3u);
}

// 10 + gamma(high) + low byte + gamma(length - bonus).
inline uint32_t match_bits(uint32_t offset, uint32_t length, bool last_was_match) {
  return 2 + gamma_bits(offset_high_code(offset, last_was_match)) + 8 +
         gamma_bits(length - length_bonus(offset));
}

// 10 + gamma(2) + gamma(length): reuse of the last offset, only right after a literal.
constexpr uint32_t kRepeatCodeBits = 4;  // 10 + gamma(2), before the length
inline uint32_t repeat_bits(uint32_t length) { return kRepeatCodeBits + gamma_bits(length); }

// Writes bits into tag bytes interleaved with data bytes. The place of a tag byte is taken
// when its first bit is written, so a reader meets every tag byte right when it needs it.
class TagWriter {
 public:
  explicit TagWriter(uint8_t* out) : out_(out) {}

  void bit(uint32_t b) {
    if (free_bits_ == 0) {
      tag_ = out_++;
      *tag_ = 0;
      free_bits_ = 8;
    }
    --free_bits_;
    *tag_ = uint8_t(*tag_ | (b & 1u) << free_bits_);
  }

  void bits(uint32_t value, unsigned count) {
    while (count-- > 0) bit(value >> count);
  }

  void byte(uint8_t b) { *out_++ = b; }

  // Each bit below the leading one, then 1 if another follows or 0 after the last.
  void gamma(uint32_t v) {
    for (int b = std::bit_width(v) - 2; b >= 0; --b) {
      bit(v >> b);
      bit(b > 0 ? 1u : 0u);
    }
  }

  uint8_t* position() const { return out_; }

 private:
  uint8_t* out_;
  uint8_t* tag_ = nullptr;
  unsigned free_bits_ = 0;
};

// Emits tokens and keeps the one piece of decoder state the encoding depends on: whether
// the last token was a match.
class TokenWriter {
 public:
  explicit TokenWriter(uint8_t* out) : tags_(out) {}

  void first_literal(uint8_t b) { tags_.byte(b); }

  void literal(uint8_t b) {
    tags_.bit(0);
    tags_.byte(b);
    last_was_match_ = false;
  }

  // back = 0 writes a zero byte, 1..15 copies the byte that many positions back.
  void single_byte(uint32_t back) {
    tags_.bits(0b111, 3);
    tags_.bits(back, 4);
    last_was_match_ = false;
  }

  void short_match(uint32_t offset, uint32_t length) {
    tags_.bits(0b110, 3);
    tags_.byte(uint8_t(offset << 1 | (length - 2)));
    last_was_match_ = true;
  }

  void match(uint32_t offset, uint32_t length) {
    tags_.bits(0b10, 2);
    tags_.gamma(offset_high_code(offset, last_was_match_));
    tags_.byte(uint8_t(offset & 0xFF));
    tags_.gamma(length - length_bonus(offset));
    last_was_match_ = true;
  }

  void repeat(uint32_t length) {
    tags_.bits(0b10, 2);
    tags_.gamma(2);
    tags_.gamma(length);
    last_was_match_ = true;
  }

  void end() {
    tags_.bits(0b110, 3);
    tags_.byte(0);
  }

  bool last_was_match() const { return last_was_match_; }
  uint8_t* position() const { return tags_.position(); }

 private:
  TagWriter tags_;
  bool last_was_match_ = false;
};

}  // namespace aplib
