// One way the optimal parser can reach a position: its price so far and the decoder state.
#pragma once

#include <cstdint>

#include "token.h"

namespace aplib {

// Ways kept per position, cheapest first, each with its own decoder state.
#ifndef APLIB_ARRIVALS
#define APLIB_ARRIVALS 8
#endif
constexpr uint32_t kArrivalsPerPosition = APLIB_ARRIVALS;

struct Arrival {
  uint32_t cost;      // bits from the start of the segment
  uint32_t rep;       // last match offset after the token, 0 before any match
  uint32_t length;    // bytes covered by the token that arrives here, 0 at the start
  uint8_t from;       // arrival index at the position the token starts from
  TokenKind kind;
  uint8_t last_was_match;
  uint8_t back;       // a single byte's back distance
};

}  // namespace aplib
