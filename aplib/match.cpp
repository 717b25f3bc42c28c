#include "match.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "portability.h"
#if APLIB_SSE2
#include <emmintrin.h>
#endif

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

namespace {

// The link that leads nowhere.
template <typename Link>
constexpr uint32_t kNoLink = Link(~Link(0));

}  // namespace

MatchFinder::MatchFinder(const uint8_t* data, uint32_t size, uint32_t* heads, uint32_t* tree,
                         uint32_t max_depth, uint32_t nice_length, uint32_t narrow_size)
    : data_(data),
      size_(size),
      heads_(heads),
      tree_(tree),
      max_depth_(max_depth),
      nice_length_(nice_length),
      narrow_(size <= std::min(narrow_size, kNarrowSize)) {
  if (narrow_) {
    auto* narrow_heads = reinterpret_cast<uint16_t*>(heads_);
    std::fill(narrow_heads, narrow_heads + kHeadCount, uint16_t(kNoLink<uint16_t>));
  } else {
    std::fill(heads_, heads_ + kHeadCount, kNoLink<uint32_t>);
  }
}

namespace {

// The bytes past the limit that common_length_inside may read.
#if APLIB_SSE2
constexpr uint32_t kReadPastLimit = 16;
#else
constexpr uint32_t kReadPastLimit = 8;
#endif

// common_length for a limit at least kReadPastLimit bytes short of the data's end: it may
// read up to that far past the limit, and so needs no byte-wise tail. Sixteen bytes at a
// step where SSE2 is there: runs alike past the first word are mostly long ones.
inline uint32_t common_length_inside(const uint8_t* a, const uint8_t* b, uint32_t len,
                                     uint32_t limit) {
  if constexpr (std::endian::native != std::endian::little) return common_length(a, b, len, limit);
  for (;;) {
#if APLIB_SSE2
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + len));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + len));
    const uint32_t differ = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    if (differ != 0) return std::min(limit, len + uint32_t(std::countr_zero(differ)));
    len += 16;
#else
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return std::min(limit, len + uint32_t(std::countr_zero(x ^ y) >> 3));
    len += 8;
#endif
    if (len >= limit) return limit;
  }
}

inline uint64_t load_word(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// The current position's bytes 2 to 9, read once per walk: as loaded, for the length, and
// byte-swapped, where on a little-endian machine they compare as the bytes do.
struct FirstWord {
  uint64_t bytes = 0;
  uint64_t order = 0;
  static FirstWord at(const uint8_t* cur) {
    const uint64_t bytes = load_word(cur + 2);
    return FirstWord{bytes, byteswap64(bytes)};
  }
};

// Where the walk hangs the nodes it meets: the link of the new root's smaller side, and of
// its larger side, that the next node smaller or larger than the current position goes to.
template <typename Link>
struct Split {
  Link* smaller_slot;
  Link* larger_slot;

  explicit Split(Link* root) : smaller_slot(root), larger_slot(root + 1) {}

  // Hangs `candidate` (whose links are at node) on its side; answers the next node to
  // compare, on the side towards the current position.
  uint32_t hang(uint32_t candidate, Link* node, bool smaller) {
    if (smaller) {
      *smaller_slot = Link(candidate);
      smaller_slot = node + 1;
      return node[1];
    }
    *larger_slot = Link(candidate);
    larger_slot = node;
    return node[0];
  }
  // The current position takes the place of a node alike as far as the walk looks.
  void replace(const Link* node) {
    *smaller_slot = node[0];
    *larger_slot = node[1];
  }
  void close() {
    *smaller_slot = Link(kNoLink<Link>);
    *larger_slot = Link(kNoLink<Link>);
  }
};

// How many nodes the walk may still meet. Collecting, the output pointer counts them (the
// loop keeps no counter of its own); skipping, with no output to count with, a counter does.
template <bool kCollect>
struct Depth {
  Match* next;
  Match* stop;
  Depth(Match* out, uint32_t depth) : next(out), stop(out + depth) {}
  bool left() const { return next != stop; }
  void record(uint32_t length, uint32_t offset) { *next++ = Match{length, offset}; }
  uint32_t count(const Match* out) const { return uint32_t(next - out); }
};

template <>
struct Depth<false> {
  uint32_t depth;
  Depth(Match*, uint32_t d) : depth(d) {}
  bool left() { return depth-- > 0; }
  void record(uint32_t, uint32_t) {}
  uint32_t count(const Match*) const { return 0; }
};

// The walk down from `candidate` that visit does, for a limit of at least 10 that ends at
// least kReadPastLimit bytes short of the data's end. A candidate is compared from byte 2,
// the first the tree's prefix leaves open, not from the bytes the walk has found alike on
// both sides so far: the length comes out the same, the walk keeps no lengths, and a node's
// first read waits on nothing but its position. Most candidates differ within that first
// word, short of the limit, so only the longer compare tests for a candidate alike to the
// limit.
template <bool kCollect, typename Link>
uint32_t descend_inside(const uint8_t* data, Link* tree, uint32_t pos, uint32_t candidate,
                        uint32_t limit, uint32_t depth, Match* out) {
  const uint8_t* const cur = data + pos;
  const FirstWord first = FirstWord::at(cur);
  Split<Link> split(&tree[2 * size_t(pos)]);
  Depth<kCollect> nodes(out, depth);
  while (candidate != kNoLink<Link> && nodes.left()) {
    const uint8_t* other = data + candidate;
    Link* node = &tree[2 * size_t(candidate)];
    const uint64_t word = load_word(other + 2);
    uint32_t length;
    bool smaller;
    if (word != first.bytes) [[likely]] {
      length = 2 + uint32_t(std::countr_zero(word ^ first.bytes) >> 3);
      smaller = byteswap64(word) < first.order;
    } else {
      length = common_length_inside(other, cur, 10, limit);
      if (length == limit) {
        nodes.record(length, pos - candidate);
        split.replace(node);
        return nodes.count(out);
      }
      smaller = other[length] < cur[length];
    }
    nodes.record(length, pos - candidate);
    candidate = split.hang(candidate, node, smaller);
  }
  split.close();
  return nodes.count(out);
}

// The same walk near the data's end, or for a limit below 10, comparing byte by byte past
// the last whole word.
template <bool kCollect, typename Link>
uint32_t descend_near_end(const uint8_t* data, Link* tree, uint32_t pos, uint32_t candidate,
                          uint32_t limit, uint32_t depth, Match* out) {
  const uint8_t* const cur = data + pos;
  Split<Link> split(&tree[2 * size_t(pos)]);
  Depth<kCollect> nodes(out, depth);
  while (candidate != kNoLink<Link> && nodes.left()) {
    const uint8_t* other = data + candidate;
    Link* node = &tree[2 * size_t(candidate)];
    const uint32_t length = common_length(other, cur, 2, limit);
    nodes.record(length, pos - candidate);
    if (length == limit) {
      split.replace(node);
      return nodes.count(out);
    }
    candidate = split.hang(candidate, node, other[length] < cur[length]);
  }
  split.close();
  return nodes.count(out);
}

inline uint32_t two_byte_prefix(const uint8_t* at) { return at[0] | uint32_t(at[1]) << 8; }

// Visits come in position order, so the first lines the next ones read can be asked for
// early: the head entry two positions on, and the next position's root (its links and
// bytes), whose head entry the visit before asked for. Needs four bytes from pos on.
// Forced inline: GCC takes a called function that only reads and prefetches for one
// without effect, and drops the call.
template <typename Link>
APLIB_ALWAYS_INLINE void prefetch_next_roots(const uint8_t* data, const Link* heads,
                                             const Link* tree, uint32_t pos) {
  const uint8_t* cur = data + pos;
  APLIB_PREFETCH(&heads[two_byte_prefix(cur + 2)]);
  const uint32_t next_root = heads[two_byte_prefix(cur + 1)];
  if (next_root == kNoLink<Link>) return;
  APLIB_PREFETCH(&tree[2 * size_t(next_root)]);
  APLIB_PREFETCH(data + next_root + 2);
}

}  // namespace

// Inserts pos at the root of its prefix's tree while walking down: every node met is hung
// on the smaller or larger side of the new root. The walk meets, for each length, the
// nearest earlier suffix sharing that many bytes before any farther one.
template <bool kCollect>
uint32_t MatchFinder::visit(uint32_t pos, Match* out) {
  return narrow_ ? visit_linked<kCollect, uint16_t>(pos, out)
                 : visit_linked<kCollect, uint32_t>(pos, out);
}

// Kept out of line: inlined into visit, both link widths' walks share one function and are
// compiled worse.
template <bool kCollect, typename Link>
APLIB_NOINLINE uint32_t MatchFinder::visit_linked(uint32_t pos, Match* out) {
  const uint32_t limit = std::min(nice_length_, size_ - pos);
  if (limit < 2) return 0;
  Link* const heads = reinterpret_cast<Link*>(heads_);
  Link* const tree = reinterpret_cast<Link*>(tree_);
  Link& head = heads[two_byte_prefix(data_ + pos)];
  const uint32_t candidate = head;
  head = Link(pos);
  if (size_ - pos >= 4) prefetch_next_roots(data_, heads, tree, pos);
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  if (kLittleEndian && limit >= 10 && size_ - pos >= limit + kReadPastLimit)
    return descend_inside<kCollect>(data_, tree, pos, candidate, limit, max_depth_, out);
  return descend_near_end<kCollect>(data_, tree, pos, candidate, limit, max_depth_, out);
}

template uint32_t MatchFinder::visit<true>(uint32_t, Match*);
template uint32_t MatchFinder::visit<false>(uint32_t, Match*);

}  // namespace aplib
