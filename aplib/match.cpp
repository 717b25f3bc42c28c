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

// The walk down from `candidate` that visit does, for a limit that is or is not kInside
// the data (common_length_inside), kept apart so neither case tests it at each node. The
// offset comes from the two pointers and the count from the output pointer, so the loop
// keeps no counter of its own.
template <bool kCollect, bool kInside>
uint32_t descend(const uint8_t* data, uint32_t* tree, uint32_t pos, uint32_t candidate,
                 uint32_t limit, uint32_t depth, Match* out) {
  const uint8_t* const cur = data + pos;
  uint32_t* smaller_slot = &tree[2 * size_t(pos)];
  uint32_t* larger_slot = smaller_slot + 1;
  uint32_t smaller_length = 2, larger_length = 2;
  Match* next = out;
  // Collecting, the output pointer counts the nodes as well, and depth is left alone (skip
  // passes no output to count with).
  Match* const stop = kCollect ? out + depth : nullptr;
  const auto deeper = [&] {
    if constexpr (kCollect) return next != stop;
    return depth-- > 0;
  };
  while (candidate != MatchFinder::kNone && deeper()) {
    const uint8_t* other = data + candidate;
    const uint32_t known = std::min(smaller_length, larger_length);
    const uint32_t len = kInside ? common_length_inside(other, cur, known, limit)
                                 : common_length(other, cur, known, limit);
    if constexpr (kCollect) *next++ = Match{len, uint32_t(cur - other)};
    uint32_t* node = &tree[2 * size_t(candidate)];
    if (len == limit) {  // alike as far as we look: pos takes the candidate's place
      *smaller_slot = node[0];
      *larger_slot = node[1];
      return uint32_t(next - out);
    }
    if (other[len] < cur[len]) {
      *smaller_slot = candidate;
      smaller_slot = node + 1;
      candidate = node[1];
      smaller_length = len;
    } else {
      *larger_slot = candidate;
      larger_slot = node;
      candidate = node[0];
      larger_length = len;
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
