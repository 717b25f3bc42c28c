#include "match.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace aplib {

uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t known, uint32_t limit) {
  uint32_t len = known;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return len + uint32_t(std::countr_zero(x ^ y) >> 3);
      break;
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

MatchFinder::MatchFinder(const uint8_t* data, uint32_t size, uint32_t* heads, uint32_t* tree,
                         uint32_t max_depth, uint32_t nice_length)
    : data_(data),
      size_(size),
      heads_(heads),
      tree_(tree),
      max_depth_(max_depth),
      nice_length_(nice_length) {
  std::fill(heads_, heads_ + kHeadCount, kNone);
}

namespace {

// common_length for a limit at least eight bytes short of the data's end: it may read up to
// that far past the limit, and so needs no byte-wise tail.
inline uint32_t common_length_inside(const uint8_t* a, const uint8_t* b, uint32_t len,
                                     uint32_t limit) {
  if constexpr (std::endian::native != std::endian::little) return common_length(a, b, len, limit);
  for (;;) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return std::min(limit, len + uint32_t(std::countr_zero(x ^ y) >> 3));
    len += 8;
    if (len >= limit) return limit;
  }
}

inline uint64_t load_word(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// How a candidate compares with the current position: the common length (at most the
// limit) and whether the candidate's bytes sort before the current ones there.
struct Comparison {
  uint32_t length;
  bool smaller;
};

// The current position's bytes 2 to 9, read once per walk: as loaded, for the length, and
// byte-swapped, where on a little-endian machine they compare as the bytes do.
struct FirstWord {
  uint64_t bytes = 0;
  uint64_t order = 0;
  static FirstWord at(const uint8_t* cur) {
    const uint64_t bytes = load_word(cur + 2);
    return FirstWord{bytes, __builtin_bswap64(bytes)};
  }
};

// The comparison near the data's end, byte by byte past the last whole word.
inline Comparison compare_near_end(const uint8_t* other, const uint8_t* cur, uint32_t limit) {
  const uint32_t len = common_length(other, cur, 2, limit);
  return Comparison{len, len < limit && other[len] < cur[len]};
}

// Compares from byte 2, the first the tree's prefix leaves open, not from the bytes the walk
// has found alike on both sides so far: the length comes out the same, the walk keeps no
// lengths, and a node's first read waits on nothing but its position. Most candidates
// differ within the first word. For a limit at least eight bytes short of the data's end
// (common_length_inside).
inline Comparison compare_inside(const uint8_t* other, const uint8_t* cur, const FirstWord& first,
                                 uint32_t limit) {
  if constexpr (std::endian::native != std::endian::little)
    return compare_near_end(other, cur, limit);
  const uint64_t word = load_word(other + 2);
  if (word != first.bytes)
    return Comparison{std::min(limit, 2 + uint32_t(std::countr_zero(word ^ first.bytes) >> 3)),
                      __builtin_bswap64(word) < first.order};
  const uint32_t len = limit <= 10 ? limit : common_length_inside(other, cur, 10, limit);
  return Comparison{len, other[len] < cur[len]};
}

// The walk down from `candidate` that visit does, for a limit that is or is not kInside
// the data (compare_inside), kept apart so neither case tests it at each node. The offset
// comes from the two pointers and the count from the output pointer, so the loop keeps no
// counter of its own.
template <bool kCollect, bool kInside>
uint32_t descend(const uint8_t* data, uint32_t* tree, uint32_t pos, uint32_t candidate,
                 uint32_t limit, uint32_t depth, Match* out) {
  const uint8_t* const cur = data + pos;
  uint32_t* smaller_slot = &tree[2 * size_t(pos)];
  uint32_t* larger_slot = smaller_slot + 1;
  Match* next = out;
  // Collecting, the output pointer counts the nodes as well, and depth is left alone (skip
  // passes no output to count with).
  Match* const stop = kCollect ? out + depth : nullptr;
  const auto deeper = [&] {
    if constexpr (kCollect) return next != stop;
    return depth-- > 0;
  };
  FirstWord first;
  if constexpr (kInside) first = FirstWord::at(cur);
  while (candidate != MatchFinder::kNone && deeper()) {
    const uint8_t* other = data + candidate;
    Comparison c;
    if constexpr (kInside)
      c = compare_inside(other, cur, first, limit);
    else
      c = compare_near_end(other, cur, limit);
    if constexpr (kCollect) *next++ = Match{c.length, uint32_t(cur - other)};
    uint32_t* node = &tree[2 * size_t(candidate)];
    if (c.length == limit) {  // alike as far as we look: pos takes the candidate's place
      *smaller_slot = node[0];
      *larger_slot = node[1];
      return uint32_t(next - out);
    }
    if (c.smaller) {
      *smaller_slot = candidate;
      smaller_slot = node + 1;
      candidate = node[1];
    } else {
      *larger_slot = candidate;
      larger_slot = node;
      candidate = node[0];
    }
  }
  *smaller_slot = MatchFinder::kNone;
  *larger_slot = MatchFinder::kNone;
  return uint32_t(next - out);
}

inline uint32_t two_byte_prefix(const uint8_t* at) { return at[0] | uint32_t(at[1]) << 8; }

// Visits come in position order, so the first lines the next ones read can be asked for
// early: the head entry two positions on, and the next position's root (its links and
// bytes), whose head entry the visit before asked for. Needs four bytes from pos on.
// Forced inline: GCC takes a called function that only reads and prefetches for one
// without effect, and drops the call.
[[gnu::always_inline]] inline void prefetch_next_roots(const uint8_t* data, const uint32_t* heads,
                                                       const uint32_t* tree, uint32_t pos) {
  const uint8_t* cur = data + pos;
  __builtin_prefetch(&heads[two_byte_prefix(cur + 2)]);
  const uint32_t next_root = heads[two_byte_prefix(cur + 1)];
  if (next_root == MatchFinder::kNone) return;
  __builtin_prefetch(&tree[2 * size_t(next_root)]);
  __builtin_prefetch(data + next_root + 2);
}

}  // namespace

// Inserts pos at the root of its prefix's tree while walking down: every node met is hung
// on the smaller or larger side of the new root. The walk meets, for each length, the
// nearest earlier suffix sharing that many bytes before any farther one.
template <bool kCollect>
uint32_t MatchFinder::visit(uint32_t pos, Match* out) {
  const uint32_t limit = std::min(nice_length_, size_ - pos);
  if (limit < 2) return 0;
  uint32_t& head = heads_[two_byte_prefix(data_ + pos)];
  const uint32_t candidate = head;
  head = pos;
  if (size_ - pos >= 4) prefetch_next_roots(data_, heads_, tree_, pos);
  if (size_ - pos >= limit + 8)
    return descend<kCollect, true>(data_, tree_, pos, candidate, limit, max_depth_, out);
  return descend<kCollect, false>(data_, tree_, pos, candidate, limit, max_depth_, out);
}

template uint32_t MatchFinder::visit<true>(uint32_t, Match*);
template uint32_t MatchFinder::visit<false>(uint32_t, Match*);

}  // namespace aplib
