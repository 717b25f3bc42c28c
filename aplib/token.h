// One parsed token and how it is written, shared by the parsers.
#pragma once

#include <cstdint>

#include "bits.h"

namespace aplib {

enum class TokenKind : uint8_t { Literal, SingleByte, ShortMatch, Match, Repeat };

struct Token {
  uint32_t length;  // bytes of input covered
  uint32_t offset;  // match distance, or the single byte's back distance (0: zero byte)
  TokenKind kind;
};

// Writes the token for the bytes starting at src[pos].
inline void emit_token(TokenWriter& out, const uint8_t* src, uint32_t pos, const Token& t) {
  switch (t.kind) {
    case TokenKind::Literal:
      out.literal(src[pos]);
      break;
    case TokenKind::SingleByte:
      out.single_byte(t.offset);
      break;
    case TokenKind::ShortMatch:
      out.short_match(t.offset, t.length);
      break;
    case TokenKind::Match:
      out.match(t.offset, t.length);
      break;
    case TokenKind::Repeat:
      out.repeat(t.length);
      break;
  }
}

}  // namespace aplib
