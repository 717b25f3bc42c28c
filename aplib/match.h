// Match finder: a binary tree of the block's suffixes, one tree per two-byte prefix.
#pragma once

#include <cstdint>

namespace aplib {

struct Match {
  uint32_t length;
  uint32_t offset;
};

// Length of the common prefix of a and b, starting from `known` and at most `limit`.
uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t known, uint32_t limit);

class MatchFinder {
 public:
  static constexpr uint32_t kHeadCount = 1u << 16;
  // Data up to this size can be walked with 16-bit links: the last position it inserts is
  // size - 2 (a position needs two bytes), which leaves 0xFFFF for "none".
  static constexpr uint32_t kNarrowSize = 1u << 16;

  // heads: kHeadCount entries; tree: two entries per byte of data. The tree is walked at
  // most max_depth nodes deep; matches stop growing at nice_length. The entries are 32 bits
  // wide, or 16 bits for data up to narrow_size (at most kNarrowSize), where they take half
  // the room and half the cache lines. The lists come out the same either way.
  MatchFinder(const uint8_t* data, uint32_t size, uint32_t* heads, uint32_t* tree,
              uint32_t max_depth, uint32_t nice_length, uint32_t narrow_size = kNarrowSize);

  // Visits positions in order, each exactly once, through find or skip. find lists the
  // earlier suffixes met at pos, nearest first for each length: an entry longer than all
  // before it is the nearest match of its length, the others are farther alternatives
  // (useful when their offset pays off later as a repeat). out needs room for
  // max_depth entries. Answers the number of entries.
  uint32_t find(uint32_t pos, Match* out) { return visit<true>(pos, out); }
  void skip(uint32_t pos) { visit<false>(pos, nullptr); }

  uint32_t nice_length() const { return nice_length_; }

 private:
  template <bool kCollect>
  uint32_t visit(uint32_t pos, Match* out);
  template <bool kCollect, typename Link>
  uint32_t visit_linked(uint32_t pos, Match* out);

  const uint8_t* data_;
  uint32_t size_;
  uint32_t* heads_;
  uint32_t* tree_;
  uint32_t max_depth_;
  uint32_t nice_length_;
  bool narrow_;  // 16-bit heads and links
};

}  // namespace aplib
