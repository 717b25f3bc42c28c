// The lengths of a repeat that the same repeat from one byte earlier did not reach as
// cheaply, and which so still need offering.
#pragma once

#include <cstdint>

namespace aplib {

// A repeat from p at length l costs c + 4 + gamma_bits(l) and ends at p + l; the same
// offset's repeat from p - 1, whose way in cost c - extra, ended there at length l + 1 for
// c - extra + 4 + gamma_bits(l + 1). The gamma code is two bits longer where l + 1 is a
// power of two and the same elsewhere, so for 0 or 1 extra bits the earlier one is dearer
// only at 3, 7, 15, ..., and for 2 or more nowhere. Calls offer(l) for each such length
// from 2 to top, shortest first.
template <class Offer>
void for_each_length_left(uint32_t top, uint32_t extra, Offer&& offer) {
  if (extra >= 2) return;
  for (uint32_t l = 3; l <= top; l = 2 * l + 1) offer(l);
}

}  // namespace aplib
