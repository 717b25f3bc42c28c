// A repeat whose lengths were mostly reached as cheaply by the same repeat a byte earlier
// offers only the rest; a length wrongly left out costs compression, one wrongly kept only
// time.
#include "repeat_lengths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bits.h"

namespace {

using namespace aplib;

// Every length from 2 to top where the earlier repeat, one byte longer from a way in that
// cost `extra` bits less, came dearer.
std::vector<uint32_t> dearer_earlier(uint32_t top, uint32_t extra) {
  std::vector<uint32_t> out;
  for (uint32_t l = 2; l <= top; ++l)
    if (repeat_bits(l + 1) > extra + repeat_bits(l)) out.push_back(l);
  return out;
}

TEST(RepeatLengthsLeft, AreWhereTheEarlierRepeatCameDearer) {
  for (uint32_t extra = 0; extra <= 5; ++extra)
    for (uint32_t top = 0; top <= 600; ++top) {
      std::vector<uint32_t> left;
      for_each_length_left(top, extra, [&](uint32_t l) { left.push_back(l); });
      ASSERT_EQ(left, dearer_earlier(top, extra)) << "top " << top << " extra " << extra;
    }
}

}  // namespace
