/*
 * Packs a block in one forward pass, taking at each position the token that saves the most bits
 * over literals, without looking ahead. The run loop has choose weigh the candidates, emits the
 * winner and moves past it. The match finder, the last match offset and the writer's
 * last_was_match carry over between steps.
 */
#include "parse_greedy.h"

#include <algorithm>

#include "bits.h"
#include "match.h"

namespace aplib {
namespace {

constexpr uint32_t kTreeDepth = 16;
constexpr uint32_t kNiceLength = 64;
static_assert(kTreeDepth <= kMaxMatches);

struct Choice {
  Token token;
  int32_t saving;  // bits saved against literals
};

void consider(Choice& best, const Token& token, uint32_t bits) {
  const int32_t saving = int32_t(token.length * kLiteralBits) - int32_t(bits);
  // Strictly greater, so on a tie the earlier candidate stays, and a token that merely breaks even
  // loses to the literal's 0.
  if (saving > best.saving) best = Choice{token, saving};
}

class GreedyParser {
 public:
  GreedyParser(const uint8_t* src, uint32_t size, const Workspace& ws)
      : src_(src),
        size_(size),
        ws_(ws),
        finder_(src, size, ws.heads, ws.tree, kTreeDepth, kNiceLength) {}

  uint32_t run(uint8_t* dst, Progress& progress);

 private:
  Choice choose(uint32_t pos, bool last_was_match);

  const uint8_t* src_;
  uint32_t size_;
  const Workspace& ws_;
  MatchFinder finder_;
  uint32_t rep_ = 0;
};

Choice GreedyParser::choose(uint32_t pos, bool last_was_match) {
  Choice best{Token{1, 0, TokenKind::Literal}, 0};
  const uint8_t* cur = src_ + pos;
  const uint32_t room = size_ - pos;
  if (*cur == 0) consider(best, Token{1, 0, TokenKind::SingleByte}, kSingleByteBits);
  for (uint32_t back = 1; back <= std::min(pos, kSingleByteMaxOffset); ++back)
    if (cur[-int32_t(back)] == *cur) {
      consider(best, Token{1, back, TokenKind::SingleByte}, kSingleByteBits);
      break;
    }
  // A repeat is tried only after a literal or single byte; rep_ is 0 until a first match sets it.
  if (!last_was_match && rep_ != 0 && rep_ <= pos) {
    const uint32_t reach = common_length(cur - rep_, cur, 0, room);
    if (reach >= 2) consider(best, Token{reach, rep_, TokenKind::Repeat}, repeat_bits(reach));
  }
  // Needed even when a good repeat is already known, as this call also enters pos into the tree.
  const uint32_t found = finder_.find(pos, ws_.matches);
  for (uint32_t j = 0; j < found; ++j) {
    const Match m = ws_.matches[j];
    uint32_t len = m.length;
    // The finder stops counting at kNiceLength, so a length of 64 may really be longer.
    if (len == kNiceLength) len = common_length(cur - m.offset, cur, len, room);
    if (m.offset <= kShortMatchMaxOffset && len <= kShortMatchMaxLength)
      consider(best, Token{len, m.offset, TokenKind::ShortMatch}, kShortMatchBits);
    else if (len >= min_match_length(m.offset))
      consider(best, Token{len, m.offset, TokenKind::Match},
               match_bits(m.offset, len, last_was_match));
  }
  return best;
}

// Needs size >= 1, since src_[0] is read unconditionally. Returns the bytes written, or kError
// once progress.at answers false.
uint32_t GreedyParser::run(uint8_t* dst, Progress& progress) {
  TokenWriter out(dst);
  out.first_literal(src_[0]);
  finder_.skip(0);
  for (uint32_t pos = 1; pos < size_;) {
    if (!progress.at(pos, uint32_t(out.position() - dst))) return kError;
    const Token token = choose(pos, out.last_was_match()).token;
    emit_token(out, src_, pos, token);
    if (token.kind != TokenKind::Literal && token.kind != TokenKind::SingleByte)
      rep_ = token.offset;
    // choose has already visited pos: a token of length 5 at 10 skips 11 to 14, and the next find
    // is at 15.
    for (uint32_t q = pos + 1; q < pos + token.length; ++q) finder_.skip(q);
    pos += token.length;
  }
  out.end();
  return uint32_t(out.position() - dst);
}

}  // namespace

uint32_t pack_greedy(const uint8_t* src, uint32_t size, uint8_t* dst, const Workspace& ws,
                     Progress& progress) {
  return GreedyParser(src, size, ws).run(dst, progress);
}

}  // namespace aplib
