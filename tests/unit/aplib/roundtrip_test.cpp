// Pack then unpack a table of inputs with both parsers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "aplib.h"
#include "stream_checker.h"
#include "test_inputs.h"

namespace {

// The name ends up in the gtest case name, so it must be unique and hold just letters, digits and
// underscores. make builds the bytes when a test asks for them, so registering the cases allocates
// none of the large buffers.
struct Input {
  std::string name;
  std::function<Bytes()> make;
};

// Takes the first buffer by value so that a caller can move a growing one in and have it extended
// instead of copied.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A function-local static is built on first use, so the table is ready when the suite below is
// instantiated during static initialization. Cases refer to entries by index.
const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"empty", [] { return Bytes{}; }},
      {"one_byte", [] { return Bytes{0x41}; }},
      {"one_zero", [] { return Bytes{0}; }},
      {"two_zeros",
       [] {
         return Bytes{0, 0};
       }},
      {"two_distinct",
       [] {
         return Bytes{1, 2};
       }},
      {"three_equal",
       [] {
         return Bytes{7, 7, 7};
       }},
      {"run_of_zeros_70000", [] { return repeated_byte(70000, 0); }},
      {"run_of_ff_1000", [] { return repeated_byte(1000, 0xFF); }},
      {"alternating_pair",
       [] {
         Bytes b;
         for (int i = 0; i < 5000; ++i) b.push_back(i % 2 ? 'a' : 'b');
         return b;
       }},
      {"random_1", [] { return random_bytes(1, 1); }},
      {"random_17", [] { return random_bytes(17, 2); }},
      {"random_4096", [] { return random_bytes(4096, 3); }},
      {"text_3000", [] { return text(3000, 4); }},
      {"text_65535", [] { return text(65535, 5); }},
      {"text_65536", [] { return text(65536, 6); }},
      {"text_65537", [] { return text(65537, 7); }},
      {"text_200000", [] { return text(200000, 8); }},  // several parser segments
      {"records", [] { return records(800); }},
      {"runs_broken_by_one_byte",
       [] {  // a repeat right after a run taken whole
         Bytes b;
         for (int i = 0; i < 20; ++i) {
           // The seed changes each round, so these 50 bytes do not simply repeat the previous
           // round's.
           b = concat(std::move(b), random_bytes(50, uint32_t(i)));
           b = concat(std::move(b), repeated_byte(400, 0));
           b.push_back(0x55);
           b = concat(std::move(b), repeated_byte(40, 0));
         }
         return b;
       }},
      {"records_between_runs",
       [] {  // long runs taken whole, then repeats right after
         Bytes b;
         for (int i = 0; i < 60; ++i) {
           // Runs of 300 to 359 bytes cycle through the values 0, 1 and 2. Each is followed by 3
           // to 6 records that start again from record 0, so the same text comes back every round.
           b = concat(std::move(b), repeated_byte(300 + i, uint8_t(i % 3)));
           b = concat(std::move(b), records(3 + i % 4));
         }
         return b;
       }},
      {"sparse", [] { return sparse_bytes(20000, 9); }},
      {"random_then_text", [] { return concat(random_bytes(3000, 10), text(3000, 11)); }},
      {"offset_127", [] { return copy_at_distance(127, 40, 12); }},
      {"offset_128", [] { return copy_at_distance(128, 40, 13); }},
      {"offset_1279", [] { return copy_at_distance(1279, 40, 14); }},
      {"offset_1280", [] { return copy_at_distance(1280, 40, 15); }},
      {"offset_31999", [] { return copy_at_distance(31999, 40, 16); }},
      {"offset_32000", [] { return copy_at_distance(32000, 40, 17); }},
      {"offset_65535_long", [] { return copy_at_distance(65535, 300, 18); }},
      {"offset_100000", [] { return copy_at_distance(100000, 5, 19); }},
  };
  return all;
}

struct RoundTripCase {
  // Index into inputs(), which also supplies the case's name.
  size_t input;
  aplib::Parser parser;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, UnpacksToTheInput) {
  const Bytes in = inputs()[GetParam().input].make();
  const Bytes block = pack_safe_with(in, GetParam().parser);
  // pack_safe_with answers a failure with an empty vector, so this must hold before the header is
  // read.
  ASSERT_FALSE(block.empty());
  EXPECT_LE(block.size(), aP_max_packed_size(uint32_t(in.size())));
  EXPECT_EQ(aPsafe_get_orig_size(block.data()), in.size());

  // The depacker is told in.size(), not out.size(), so a write one past the end lands in the spare
  // byte and shows up as a changed 0xA5.
  Bytes out(in.size() + 1, 0xA5);  // one spare byte must stay untouched
  ASSERT_EQ(aPsafe_depack(block.data(), uint32_t(block.size()), out.data(), uint32_t(in.size())),
            in.size());
  EXPECT_EQ(out.back(), 0xA5);
  // Drop the spare byte, or the sizes would differ in the comparison.
  out.pop_back();
  EXPECT_EQ(out, in);

  // Empty input packs to a header with no stream behind it, and decode_stream needs at least a
  // first byte, so it would report nullopt here.
  if (in.empty()) return;
  const Bytes raw = raw_stream(block);
  const auto decoded = decode_stream(raw);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, in);
  // The end marker must be the last thing in the block, with no stray bytes after it.
  EXPECT_EQ(decoded->consumed, raw.size());
}

// Two cases for each input, one per parser, so a new table entry is tested with both.
std::vector<RoundTripCase> all_cases() {
  std::vector<RoundTripCase> cases;
  for (size_t i = 0; i < inputs().size(); ++i) {
    cases.push_back({i, aplib::Parser::Optimal});
    cases.push_back({i, aplib::Parser::Greedy});
  }
  return cases;
}

// Both parsers run on the same input name, so the suffix is what keeps the two case names
// distinct.
INSTANTIATE_TEST_SUITE_P(Inputs, RoundTrip, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           return inputs()[info.param.input].name +
                                  (info.param.parser == aplib::Parser::Optimal ? "_optimal"
                                                                               : "_greedy");
                         });

// Packing is a pure function of the input: the same block twice gives the same bytes,
// even though the work memory is reused dirty.
TEST(RoundTripDeterminism, SameInputSameBlock) {
  const Bytes in = text(20000, 21);
  Bytes work(aP_workmem_size(uint32_t(in.size())), 0xCC);
  // b takes its size from a, which is declared first in the same statement.
  Bytes a(aP_max_packed_size(uint32_t(in.size()))), b(a.size());
  const uint32_t na =
      aPsafe_pack(in.data(), a.data(), uint32_t(in.size()), work.data(), nullptr, nullptr);
  // The second call gets the work memory exactly as the first one left it, so any result that
  // depends on old contents would show as a difference.
  const uint32_t nb =
      aPsafe_pack(in.data(), b.data(), uint32_t(in.size()), work.data(), nullptr, nullptr);
  // Checked before the comparison because two failed calls would return equal values, and
  // a.begin() + na would then run far past the buffer.
  ASSERT_NE(na, APLIB_ERROR);
  ASSERT_EQ(na, nb);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + na, b.begin()));
}

// Work memory at an odd address works as well as an aligned one.
TEST(RoundTripWorkMemory, UnalignedWorkMemory) {
  const Bytes in = records(300);
  // One byte more than required, so that the full work size still fits after the start is shifted
  // by one.
  Bytes work(aP_workmem_size(uint32_t(in.size())) + 1);
  Bytes out(aP_max_packed_size(uint32_t(in.size())));
  const uint32_t n =
      aPsafe_pack(in.data(), out.data(), uint32_t(in.size()), work.data() + 1, nullptr, nullptr);
  ASSERT_NE(n, APLIB_ERROR);
  Bytes back(in.size());
  EXPECT_EQ(aPsafe_depack(out.data(), n, back.data(), uint32_t(back.size())), in.size());
  EXPECT_EQ(back, in);
}

}  // namespace
