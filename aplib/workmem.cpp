/*
 * Derives the position of each packer table from the input length, and uses that one layout both
 * to size the work memory and to place the tables, so the two agree as long as both calls get the
 * same n.
 */
#include "workmem.h"

#include <algorithm>

namespace aplib {
namespace {

constexpr uint64_t kAlign = 64;

// Rounds up to a multiple of kAlign, which the mask requires to be a power of two: 65 becomes 128,
// and 128 stays.
uint64_t align_up(uint64_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// The byte offset of each table from the aligned base, and the total.
struct Layout {
  uint64_t heads, tree, arrivals, path, matches, total;
};

Layout layout_for(uint32_t n) {
  const uint64_t segment = std::min(n, kSegmentLength);
  Layout l{};
  uint64_t at = 0;
  auto take = [&at](uint64_t bytes) {
    const uint64_t start = at;
    at = align_up(at + bytes);
    return start;
  };
  l.heads = take(uint64_t(MatchFinder::kHeadCount) * sizeof(uint32_t));
  l.tree = take(2 * uint64_t(n) * sizeof(uint32_t));
  l.arrivals = take((segment + 1) * sizeof(PositionArrivals));
  l.path = take(segment * sizeof(Token));
  l.matches = take(kMaxMatches * sizeof(Match));
  // The spare 64 bytes pay for carve_workmem moving the base up to a 64-byte boundary, which costs
  // at most 63.
  l.total = at + kAlign;
  return l;
}

}  // namespace

uint64_t workmem_bytes(uint32_t n) { return layout_for(n).total; }

Workspace carve_workmem(void* mem, uint32_t n) {
  const Layout l = layout_for(n);
  auto* base = reinterpret_cast<unsigned char*>(align_up(reinterpret_cast<uintptr_t>(mem)));
  Workspace ws{};
  ws.heads = reinterpret_cast<uint32_t*>(base + l.heads);
  ws.tree = reinterpret_cast<uint32_t*>(base + l.tree);
  ws.arrivals = reinterpret_cast<PositionArrivals*>(base + l.arrivals);
  ws.path = reinterpret_cast<Token*>(base + l.path);
  ws.matches = reinterpret_cast<Match*>(base + l.matches);
  ws.segment_length = std::min(n, kSegmentLength);
  return ws;
}

}  // namespace aplib
