// The match finder's lists against the data: every entry's length is the true common length
// (up to the limit), an entry longer than all before it has no nearer offset that long, and
// a walk that stops short of the depth has met the longest match.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "match.h"
#include "test_inputs.h"

namespace {

constexpr uint32_t kDepth = 40;
// The packer's nice length; the shortest the word-wise walk takes, where a candidate alike
// in the first word compared is alike to the limit; and one below it.
constexpr uint32_t kNiceLengths[] = {128, 10, 9};

struct Input {
  std::string name;
  std::function<Bytes()> make;
};

// Copies of one pattern, each with a random byte at a random place from 2 on, so that
// candidates part from each other at every byte, inside the first word and past it.
Bytes variants_of_one_pattern(size_t count, uint32_t seed, size_t length = 24) {
  std::mt19937 rng(seed);
  const Bytes pattern = random_bytes(length, seed + 1);
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    Bytes copy = pattern;
    copy[2 + rng() % (length - 2)] = uint8_t(rng() % 4);
    out.insert(out.end(), copy.begin(), copy.end());
  }
  return out;
}

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"text", [] { return text(6000, 3); }},
      {"records", [] { return records(120); }},
      {"random", [] { return random_bytes(4000, 5); }},
      {"sparse", [] { return sparse_bytes(5000, 7); }},
      {"run_of_zeros", [] { return repeated_byte(3000, 0); }},
      {"copy_longer_than_nice", [] { return copy_at_distance(700, 400, 9); }},
      {"variants", [] { return variants_of_one_pattern(250, 11); }},
      {"variants_short", [] { return variants_of_one_pattern(1, 13); }},
      // Parting past the first word and the first two wider steps after it.
      {"variants_long", [] { return variants_of_one_pattern(250, 17, 60); }},
      {"twelve_alike", [] { return Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}; }},
  };
  return all;
}

uint32_t true_length(const Bytes& in, uint32_t pos, uint32_t offset, uint32_t limit) {
  uint32_t len = 0;
  while (len < limit && in[pos - offset + len] == in[pos + len]) ++len;
  return len;
}

// Where the optimal parser goes after the find at pos: the next position, or past a match
// that reaches the nice length, taken whole, whose positions the finder skips.
uint32_t next_position(aplib::MatchFinder& finder, const Bytes& in, uint32_t pos,
                       const aplib::Match* found, uint32_t n, uint32_t nice) {
  if (n == 0 || found[n - 1].length < nice) return pos + 1;
  const uint32_t whole = aplib::common_length(in.data() + pos - found[n - 1].offset,
                                              in.data() + pos, nice, uint32_t(in.size()) - pos);
  for (uint32_t q = pos + 1; q < pos + whole; ++q) finder.skip(q);
  return pos + whole;
}

// Walks the input as the optimal parser does: a find at each position, and skips through
// a match that reaches the nice length.
void check_lists(const Bytes& in, uint32_t nice) {
  const auto size = uint32_t(in.size());
  std::vector<uint32_t> heads(aplib::MatchFinder::kHeadCount);
  std::vector<uint32_t> tree(2 * size_t(size) + 2);
  std::vector<aplib::Match> found(kDepth);
  aplib::MatchFinder finder(in.data(), size, heads.data(), tree.data(), kDepth, nice);
  finder.skip(0);
  for (uint32_t pos = 1; pos < size;) {
    const uint32_t n = finder.find(pos, found.data());
    ASSERT_LE(n, kDepth);
    const uint32_t limit = std::min(nice, size - pos);
    uint32_t longest = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const auto [length, offset] = found[j];
      ASSERT_TRUE(offset >= 1 && offset <= pos) << "pos " << pos;
      ASSERT_GE(length, 2u) << "pos " << pos;
      ASSERT_EQ(length, true_length(in, pos, offset, limit)) << "pos " << pos << " entry " << j;
      if (length <= longest) continue;
      for (uint32_t nearer = 1; nearer < offset; ++nearer)
        ASSERT_LT(true_length(in, pos, nearer, length), length)
            << "pos " << pos << " offset " << offset << " nearer " << nearer;
      longest = length;
    }
    // Short of the depth, the walk has met the longest match there is.
    if (n < kDepth) {
      uint32_t best = 0;
      for (uint32_t offset = 1; offset <= pos; ++offset)
        best = std::max(best, true_length(in, pos, offset, limit));
      ASSERT_EQ(longest, best < 2 ? 0 : best) << "pos " << pos;
    }
    pos = next_position(finder, in, pos, found.data(), n, nice);
  }
}

TEST(MatchFinderTest, ListsTrueLengthsAndTheNearestOffsetForEachNewLength) {
  for (const Input& input : inputs()) {
    const Bytes in = input.make();
    for (const uint32_t nice : kNiceLengths) {
      SCOPED_TRACE(input.name + " nice " + std::to_string(nice));
      check_lists(in, nice);
      // Short ends of the data, so walks meet the end at every distance.
      for (uint32_t cut = 3; cut <= 24 && cut < in.size(); ++cut)
        check_lists(Bytes(in.begin(), in.begin() + cut), nice);
    }
  }
}

// Every list of a walk as the optimal parser does it, flattened: the position and the
// count, then each entry as length and offset.
std::vector<uint64_t> walk_lists(const Bytes& in, uint32_t nice, uint32_t narrow_size) {
  const auto size = uint32_t(in.size());
  std::vector<uint32_t> heads(aplib::MatchFinder::kHeadCount);
  std::vector<uint32_t> tree(2 * size_t(size) + 2);
  std::vector<aplib::Match> found(kDepth);
  aplib::MatchFinder finder(in.data(), size, heads.data(), tree.data(), kDepth, nice, narrow_size);
  std::vector<uint64_t> lists;
  finder.skip(0);
  for (uint32_t pos = 1; pos < size;) {
    const uint32_t n = finder.find(pos, found.data());
    lists.push_back(uint64_t(pos) << 32 | n);
    for (uint32_t j = 0; j < n; ++j)
      lists.push_back(uint64_t(found[j].length) << 32 | found[j].offset);
    pos = next_position(finder, in, pos, found.data(), n, nice);
  }
  return lists;
}

// Data up to kNarrowSize is walked with 16-bit links, longer data with 32-bit ones; both
// must meet the same nodes. Inputs of the largest narrow size insert position 0xFFFE, the
// one just short of the 16-bit "none".
TEST(MatchFinderTest, NarrowAndWideLinksGiveTheSameLists) {
  constexpr uint32_t kLargest = aplib::MatchFinder::kNarrowSize;
  std::vector<Input> cases = inputs();
  cases.push_back({"text_largest_narrow", [] { return text(kLargest, 19); }});
  cases.push_back({"sparse_largest_narrow", [] { return sparse_bytes(kLargest, 23); }});
  cases.push_back({"zeros_largest_narrow", [] { return repeated_byte(kLargest, 0); }});
  for (const Input& input : cases) {
    const Bytes in = input.make();
    for (const uint32_t nice : kNiceLengths) {
      SCOPED_TRACE(input.name + " nice " + std::to_string(nice));
      const std::vector<uint64_t> narrow = walk_lists(in, nice, kLargest);
      const std::vector<uint64_t> wide = walk_lists(in, nice, 0);
      ASSERT_EQ(narrow.size(), wide.size());
      const auto differ = std::mismatch(narrow.begin(), narrow.end(), wide.begin());
      ASSERT_TRUE(differ.first == narrow.end())
          << "at entry " << (differ.first - narrow.begin()) << " of " << narrow.size();
    }
  }
}

}  // namespace
