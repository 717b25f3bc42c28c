// The packer's work memory: its size for an input length and its carving into tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arrival.h"
#include "match.h"
#include "token.h"

namespace aplib {

// The optimal parser works through the block in segments of this many positions.
constexpr uint32_t kSegmentLength = 1u << 15;
static_assert(kSegmentLength <= 65536, "arrival lengths are stored in 16 bits");
static_assert(sizeof(PositionArrivals) <= 256, "four cache lines per position");

// Longest input aPsafe_pack takes (the tree of a longer one overflows 32-bit sizes).
constexpr uint32_t kMaxInputLength = 1u << 28;

struct Workspace {
  uint32_t* heads;             // MatchFinder::kHeadCount
  uint32_t* tree;              // 2 per input byte
  PositionArrivals* arrivals;  // one per segment position, +1
  Token* path;                 // one per segment position
  Match* matches;              // kMaxMatches
  uint32_t segment_length;     // positions of the largest segment
};

constexpr uint32_t kMaxMatches = 1024;

// Bytes of work memory for an input of n bytes, alignment slack included.
uint64_t workmem_bytes(uint32_t n);

// Lays the tables out in mem, which holds workmem_bytes(n) bytes at any alignment.
Workspace carve_workmem(void* mem, uint32_t n);

}  // namespace aplib
