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

// Inserts pos at the root of its prefix's tree while walking down: every node met is hung
// on the smaller or larger side of the new root. The walk meets, for each length, the
// nearest earlier suffix sharing that many bytes before any farther one.
template <bool kCollect>
uint32_t MatchFinder::visit(uint32_t pos, Match* out) {
  const uint32_t limit = std::min(nice_length_, size_ - pos);
  if (limit < 2) return 0;
  const uint8_t* cur = data_ + pos;
  uint32_t& head = heads_[cur[0] | uint32_t(cur[1]) << 8];
  uint32_t candidate = head;
  head = pos;

  uint32_t* smaller_slot = &tree_[2 * size_t(pos)];
  uint32_t* larger_slot = smaller_slot + 1;
  uint32_t smaller_length = 2, larger_length = 2;
  uint32_t count = 0;
  for (uint32_t depth = max_depth_; candidate != kNone && depth > 0; --depth) {
    const uint8_t* other = data_ + candidate;
    const uint32_t len = common_length(other, cur, std::min(smaller_length, larger_length), limit);
    if constexpr (kCollect) out[count++] = Match{len, pos - candidate};
    uint32_t* node = &tree_[2 * size_t(candidate)];
    if (len == limit) {  // alike as far as we look: pos takes the candidate's place
      *smaller_slot = node[0];
      *larger_slot = node[1];
      return count;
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
  *smaller_slot = kNone;
  *larger_slot = kNone;
  return count;
}

template uint32_t MatchFinder::visit<true>(uint32_t, Match*);
template uint32_t MatchFinder::visit<false>(uint32_t, Match*);

}  // namespace aplib
