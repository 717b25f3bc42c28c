#include "parse_optimal.h"

#include <algorithm>
#include <cstring>

#include "bits.h"
#include "match.h"

namespace aplib {
namespace {

constexpr uint32_t kSlots = kArrivalsPerPosition;
#ifndef APLIB_DEPTH
#define APLIB_DEPTH 64
#endif
constexpr uint32_t kTreeDepth = APLIB_DEPTH;
// Matches this long are taken whole: the positions they cover are not parsed.
#ifndef APLIB_NICE
#define APLIB_NICE 256
#endif
constexpr uint32_t kNiceLength = APLIB_NICE;
static_assert(kTreeDepth <= kMaxMatches);
#ifndef APLIB_ALTS
#define APLIB_ALTS 64
#endif
#ifndef APLIB_FULL
#define APLIB_FULL 256
#endif
// Farther alternatives offered per position.
constexpr uint32_t kMaxAlternatives = APLIB_ALTS;
// Lengths up to this are all tried; longer ones only where their price steps up.
constexpr uint32_t kAllLengths = APLIB_FULL;

// Whether a match whose stored length is n is worth trying at that length: every short
// one, the longest, and the longest of each gamma price class.
inline bool length_worth_trying(uint32_t len, uint32_t n, uint32_t top) {
  return len <= kAllLengths || len == top || ((n + 1) & n) == 0;
}

struct DecoderState {
  uint32_t rep;
  bool last_was_match;
};

// Keeps the cheapest kSlots arrivals of a position, at most one per decoder state.
inline void offer(Arrival* slots, uint8_t& count, const Arrival& a) {
  unsigned n = count;
  if (n == kSlots && a.cost >= slots[kSlots - 1].cost) return;
  // Drop a dearer arrival of the same state; refuse if a cheaper one is there.
  for (unsigned k = 0; k < n; ++k) {
    if (slots[k].rep == a.rep && slots[k].last_was_match == a.last_was_match) {
      if (slots[k].cost <= a.cost) return;
      for (; k + 1 < n; ++k) slots[k] = slots[k + 1];
      --n;
      break;
    }
  }
  if (n == kSlots) --n;
  unsigned at = n;
  for (; at > 0 && slots[at - 1].cost > a.cost; --at) slots[at] = slots[at - 1];
  slots[at] = a;
  count = uint8_t(n + 1);
}

// The back distance a single-byte token can use for src[pos] (0 for a zero byte), or -1.
inline int single_byte_back(const uint8_t* src, uint32_t pos) {
  const uint8_t b = src[pos];
  if (b == 0) return 0;
  const uint32_t reach = std::min(pos, kSingleByteMaxOffset);
  for (uint32_t k = 1; k <= reach; ++k)
    if (src[pos - k] == b) return int(k);
  return -1;
}

class SegmentParser {
 public:
  SegmentParser(const uint8_t* src, MatchFinder& finder, const Workspace& ws)
      : src_(src), finder_(finder), ws_(ws) {}

  struct Parsed {
    uint32_t tokens;  // in ws.path, last token first; 0 when the callback aborted
    uint32_t end;     // where the path ends: the segment's end, or past it
  };

  // Parses [start, end) from the given state and leaves the cheapest path in ws.path. A
  // long match that runs over the end closes the segment early and is followed to its
  // own end, up to `limit`, so segment borders do not cut long runs.
  Parsed parse(uint32_t start, uint32_t end, uint32_t limit, DecoderState state,
               Progress& progress, uint32_t out_bytes);

 private:
  Arrival* slots(uint32_t p) const { return ws_.arrivals + size_t(p) * kSlots; }
  void offer_at(uint32_t p, const Arrival& a) { offer(slots(p), ws_.arrival_counts[p], a); }

  void offer_steps(uint32_t p, uint32_t pos);
  void offer_repeats(uint32_t p, uint32_t pos, uint32_t room);
  void offer_matches(uint32_t p, uint32_t room, uint32_t found);
  void offer_match(uint32_t p, uint32_t offset, uint32_t len, int after_literal,
                   int after_match);
  uint32_t trace_back(uint32_t p, uint32_t slot, uint32_t tokens) const;
  uint32_t cheapest_match_source(uint32_t p, uint32_t offset, uint32_t length) const;

  const uint8_t* src_;
  MatchFinder& finder_;
  const Workspace& ws_;
};

// A literal or, where one fits, the cheaper single byte, from every arrival.
void SegmentParser::offer_steps(uint32_t p, uint32_t pos) {
  const Arrival* here = slots(p);
  const unsigned count = ws_.arrival_counts[p];
  const int back = single_byte_back(src_, pos);
  const uint32_t bits = back >= 0 ? kSingleByteBits : kLiteralBits;
  const TokenKind kind = back >= 0 ? TokenKind::SingleByte : TokenKind::Literal;
  for (unsigned k = 0; k < count; ++k)
    offer_at(p + 1, Arrival{here[k].cost + bits, here[k].rep, 1, uint8_t(k), kind, 0,
                            uint8_t(back >= 0 ? back : 0)});
}

// Repeats of each arrival's last offset, at every length they reach.
void SegmentParser::offer_repeats(uint32_t p, uint32_t pos, uint32_t room) {
  const Arrival* here = slots(p);
  const unsigned count = ws_.arrival_counts[p];
  for (unsigned k = 0; k < count; ++k) {
    const uint32_t rep = here[k].rep;
    if (here[k].last_was_match || rep == 0 || rep > pos) continue;
    const uint8_t* cur = src_ + pos;
    const uint32_t reach = common_length(cur - rep, cur, 0, room);
    const uint32_t listed = std::min(reach, kNiceLength);
    for (uint32_t len = 2; len <= listed; ++len)
      if (length_worth_trying(len, len, listed)) offer_at(p + len, Arrival{here[k].cost + repeat_bits(len), rep, len, uint8_t(k),
                                TokenKind::Repeat, 1, 0});
    if (reach > listed)
      offer_at(p + reach, Arrival{here[k].cost + repeat_bits(reach), rep, reach, uint8_t(k),
                                  TokenKind::Repeat, 1, 0});
  }
}

// Short and normal matches at every length, each at the nearest offset reaching it, from
// the cheapest arrival after a literal and the cheapest after a match.
void SegmentParser::offer_matches(uint32_t p, uint32_t room, uint32_t found) {
  const Arrival* here = slots(p);
  const unsigned count = ws_.arrival_counts[p];
  int after_literal = -1, after_match = -1;
  for (unsigned k = 0; k < count && (after_literal < 0 || after_match < 0); ++k) {
    int& first = here[k].last_was_match ? after_match : after_literal;
    if (first < 0) first = int(k);
  }
  const Match* matches = ws_.matches;
  uint32_t len = 2, longest = 1, alternatives = 0;
  for (uint32_t j = 0; j < found; ++j) {
    const uint32_t offset = matches[j].offset;
    const uint32_t top = std::min(matches[j].length, room);
    if (top <= longest) {  // a farther alternative: only its whole length
      if (++alternatives > kMaxAlternatives) continue;
      if (offset <= kShortMatchMaxOffset && top <= kShortMatchMaxLength)
        offer_at(p + top, Arrival{here[0].cost + kShortMatchBits, offset, top, 0,
                                  TokenKind::ShortMatch, 1, 0});
      else if (top >= min_match_length(offset))
        offer_match(p, offset, top, after_literal, after_match);
      continue;
    }
    longest = top;
    if (offset <= kShortMatchMaxOffset) {
      for (; len <= std::min(top, kShortMatchMaxLength); ++len)
        offer_at(p + len, Arrival{here[0].cost + kShortMatchBits, offset, len, 0,
                                  TokenKind::ShortMatch, 1, 0});
    }
    const uint32_t bonus = length_bonus(offset);
    for (len = std::max(len, min_match_length(offset)); len <= top; ++len)
      if (length_worth_trying(len, len - bonus, top))
        offer_match(p, offset, len, after_literal, after_match);
  }
}

// A normal match from whichever of the two given arrivals (-1: none) makes it cheaper.
void SegmentParser::offer_match(uint32_t p, uint32_t offset, uint32_t len, int after_literal,
                                int after_match) {
  const Arrival* here = slots(p);
  uint32_t best = kError, from = 0;
  if (after_literal >= 0) {
    best = here[after_literal].cost + match_bits(offset, len, false);
    from = uint32_t(after_literal);
  }
  if (after_match >= 0) {
    const uint32_t c = here[after_match].cost + match_bits(offset, len, true);
    if (c < best) best = c, from = uint32_t(after_match);
  }
  offer_at(p + len, Arrival{best, offset, len, uint8_t(from), TokenKind::Match, 1, 0});
}

// The arrival at p from which a match costs least in total.
uint32_t SegmentParser::cheapest_match_source(uint32_t p, uint32_t offset,
                                              uint32_t length) const {
  const Arrival* here = slots(p);
  uint32_t best = kError, from = 0;
  for (unsigned k = 0; k < ws_.arrival_counts[p]; ++k) {
    const uint32_t c = here[k].cost + match_bits(offset, length, here[k].last_was_match);
    if (c < best) best = c, from = k;
  }
  return from;
}

// Walks the path back from arrival `slot` at p, appending to ws.path from index `tokens`.
uint32_t SegmentParser::trace_back(uint32_t p, uint32_t slot, uint32_t tokens) const {
  while (p > 0) {
    const Arrival& a = slots(p)[slot];
    const bool is_match = a.kind == TokenKind::Match || a.kind == TokenKind::ShortMatch ||
                          a.kind == TokenKind::Repeat;
    ws_.path[tokens++] = Token{a.length, is_match ? a.rep : a.back, a.kind};
    p -= a.length;
    slot = a.from;
  }
  return tokens;
}

SegmentParser::Parsed SegmentParser::parse(uint32_t start, uint32_t end, uint32_t limit,
                                           DecoderState state, Progress& progress,
                                           uint32_t out_bytes) {
  const uint32_t length = end - start;
  std::memset(ws_.arrival_counts, 0, length + 1);
  slots(0)[0] = Arrival{0, state.rep, 0, 0, TokenKind::Literal,
                        uint8_t(state.last_was_match), 0};
  ws_.arrival_counts[0] = 1;

  for (uint32_t p = 0; p < length;) {
    const uint32_t pos = start + p;
    if (!progress.at(pos, out_bytes + slots(p)[0].cost / 8)) return Parsed{0, end};
    const uint32_t room = end - pos;
    const uint32_t found = finder_.find(pos, ws_.matches);
    offer_steps(p, pos);
    offer_repeats(p, pos, room);
    offer_matches(p, room, found);
    if (found == 0 || ws_.matches[found - 1].length < finder_.nice_length()) {
      ++p;
      continue;
    }
    // A long match: follow it to its end and take it whole.
    const Match& m = ws_.matches[found - 1];
    const uint8_t* cur = src_ + pos;
    const uint32_t whole = common_length(cur - m.offset, cur, m.length, limit - pos);
    const uint32_t from = cheapest_match_source(p, m.offset, whole);
    for (uint32_t q = pos + 1; q < pos + whole; ++q) finder_.skip(q);
    if (whole > room) {
      ws_.path[0] = Token{whole, m.offset, TokenKind::Match};
      return Parsed{trace_back(p, from, 1), pos + whole};
    }
    const Arrival* here = slots(p);
    offer_at(p + whole,
             Arrival{here[from].cost + match_bits(m.offset, whole, here[from].last_was_match),
                     m.offset, whole, uint8_t(from), TokenKind::Match, 1, 0});
    p += whole;
  }
  return Parsed{trace_back(length, 0, 0), end};
}

}  // namespace

uint32_t pack_optimal(const uint8_t* src, uint32_t size, uint8_t* dst, const Workspace& ws,
                      Progress& progress) {
  MatchFinder finder(src, size, ws.heads, ws.tree, kTreeDepth, kNiceLength);
  SegmentParser parser(src, finder, ws);
  TokenWriter out(dst);
  out.first_literal(src[0]);
  finder.skip(0);

  DecoderState state{0, false};
  for (uint32_t start = 1; start < size;) {
    const uint32_t end = start + std::min(size - start, ws.segment_length);
    const auto parsed =
        parser.parse(start, end, size, state, progress, uint32_t(out.position() - dst));
    if (parsed.tokens == 0) return kError;
    uint32_t pos = start;
    for (uint32_t t = parsed.tokens; t-- > 0;) {
      const Token& token = ws.path[t];
      emit_token(out, src, pos, token);
      pos += token.length;
      if (token.kind != TokenKind::Literal && token.kind != TokenKind::SingleByte)
        state.rep = token.offset;
    }
    state.last_was_match = out.last_was_match();
    start = parsed.end;
  }
  out.end();
  return uint32_t(out.position() - dst);
}

}  // namespace aplib
