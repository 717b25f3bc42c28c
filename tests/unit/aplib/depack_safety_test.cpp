// Whatever the input, the depacker stays inside its buffers and ends; damage is answered
// with the error value.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "aplib.h"
#include "bits.h"
#include "test_inputs.h"

namespace {

// The filler that marks bytes the depacker must leave alone; a byte past dst_len with any other
// value shows a write there.
constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 32;

// Unpacks into dst_len bytes followed by guard bytes, and checks the guard stays intact.
uint32_t depack_guarded(const Bytes& stream, uint32_t dst_len) {
  // Output and guard share one allocation, so an overrun of up to 32 bytes lands in memory the
  // vector owns and shows up as a changed byte.
  Bytes dst(dst_len + kGuardBytes, kGuard);
  const uint32_t n =
      aP_depack_asm_safe(stream.data(), uint32_t(stream.size()), dst.data(), dst_len);
  // These checks are EXPECT because ASSERT needs a function returning void; callers that loop look
  // at HasFailure() to stop.
  for (size_t i = dst_len; i < dst.size(); ++i) EXPECT_EQ(dst[i], kGuard) << "wrote past dst";
  EXPECT_TRUE(n == APLIB_ERROR || n <= dst_len);
  return n;
}

// Text, runs and records: every kind of token appears in its stream.
Bytes sample_input() {
  Bytes in = text(3000, 41);
  const Bytes run = repeated_byte(300, 0);
  const Bytes rec = records(40);
  const Bytes sparse = sparse_bytes(600, 42);
  in.insert(in.end(), run.begin(), run.end());
  in.insert(in.end(), rec.begin(), rec.end());
  in.insert(in.end(), sparse.begin(), sparse.end());
  return in;
}

class DepackSafety : public testing::Test {
 protected:
  // Declared before stream, whose initializer packs it: members are initialized in declaration
  // order, so swapping the two would read input before it exists.
  Bytes input = sample_input();
  Bytes stream = raw_stream(pack_safe(input));
};

TEST_F(DepackSafety, SoundStreamUnpacksIntoExactSize) {
  EXPECT_EQ(depack_guarded(stream, uint32_t(input.size())), input.size());
}

TEST_F(DepackSafety, EveryTruncationIsAnError) {
  // The full length is left out, so each cut lacks at least the last byte. The destination keeps
  // its full size, so only the missing input can cause the error.
  for (size_t len = 0; len < stream.size(); ++len) {
    const Bytes cut(stream.begin(), stream.begin() + len);
    ASSERT_EQ(depack_guarded(cut, uint32_t(input.size())), APLIB_ERROR) << "length " << len;
  }
}

TEST_F(DepackSafety, TooSmallDestinationIsAnError) {
  // From no room even for the first literal up to room for all but the last byte.
  for (uint32_t dst_len : {0u, 1u, uint32_t(input.size() / 2), uint32_t(input.size() - 1)})
    EXPECT_EQ(depack_guarded(stream, dst_len), APLIB_ERROR) << "dst " << dst_len;
}

TEST_F(DepackSafety, CorruptedBytesStayInBounds) {
  for (size_t i = 0; i < stream.size(); ++i)
    for (uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
      // A fresh copy each time, so exactly one byte differs from the sound stream.
      Bytes bad = stream;
      bad[i] ^= flip;
      // The answer is not compared: a changed literal, for example, can still unpack to the full
      // size with one wrong byte. The helper checks the guard and the range of the answer.
      depack_guarded(bad, uint32_t(input.size()));
      if (HasFailure()) FAIL() << "byte " << i << " flip " << int(flip);
    }
}

TEST(DepackSafetyRandom, RandomStreamsStayInBounds) {
  std::mt19937 rng(43);
  for (int i = 0; i < 3000; ++i) {
    // Streams of 1 to 400 bytes, unpacked into 0 to 2999 bytes. The fixed seed lets a failing case
    // number be run again.
    const Bytes junk = random_bytes(1 + rng() % 400, rng());
    depack_guarded(junk, rng() % 3000);
    if (HasFailure()) FAIL() << "case " << i;
  }
}

TEST(DepackSafetyRandom, EmptyBuffersAreErrors) {
  const Bytes one{0x41};
  EXPECT_EQ(depack_guarded(Bytes{}, 16), APLIB_ERROR);
  EXPECT_EQ(depack_guarded(one, 0), APLIB_ERROR);
  // Called directly, since depack_guarded always passes a real destination. The lengths are not
  // zero, so the null pointers themselves must be answered with the error.
  EXPECT_EQ(aP_depack_asm_safe(nullptr, 4, nullptr, 4), APLIB_ERROR);
}

// Hand-made streams, each one token away from sound.
struct Crafted {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  std::function<void(aplib::TokenWriter&)> tokens;  // after a first literal 'a'
  uint32_t expected;                                // bytes written, or the error value
};

class CraftedStream : public testing::TestWithParam<Crafted> {};

TEST_P(CraftedStream, AnswersAsExpected) {
  // The writer keeps a pointer into this buffer, so it must hold a row's whole stream from the
  // start and is cut to the written size only afterwards.
  Bytes buf(64, 0);
  aplib::TokenWriter w(buf.data());
  w.first_literal('a');
  GetParam().tokens(w);
  buf.resize(size_t(w.position() - buf.data()));
  // The rows count on these 16 bytes of room, the first literal included.
  EXPECT_EQ(depack_guarded(buf, 16), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, CraftedStream,
    testing::Values(Crafted{"only_end", [](auto& w) { w.end(); }, 1},
                    Crafted{"repeat_before_any_match",
                            [](auto& w) {
                              w.literal('b');
                              // No match has set an offset for the repeat to take.
                              w.repeat(2);
                              w.end();
                            },
                            APLIB_ERROR},
                    Crafted{"match_reaching_the_first_byte",
                            [](auto& w) {
                              w.literal('b');
                              // Offset 2 with two bytes out starts at the 'a'. The copy overlaps
                              // its own output and gives "ababab", 6 bytes.
                              w.match(2, 4);
                              w.end();
                            },
                            6},
                    Crafted{"match_before_the_start",
                            [](auto& w) {
                              w.literal('b');
                              // Offset 3 with two bytes out is one too far; the 6 bytes would fit,
                              // so only the offset is wrong.
                              w.match(3, 4);
                              w.end();
                            },
                            APLIB_ERROR},
                    Crafted{"short_match_before_the_start",
                            [](auto& w) {
                              w.short_match(2, 2);
                              w.end();
                            },
                            APLIB_ERROR},
                    Crafted{"single_byte_before_the_start",
                            [](auto& w) {
                              w.single_byte(2);
                              w.end();
                            },
                            APLIB_ERROR},
                    Crafted{"zero_byte_needs_no_history",
                            [](auto& w) {
                              // Zero stands for a zero byte rather than a distance, so nothing is
                              // read back and the output is 'a' and 0.
                              w.single_byte(0);
                              w.end();
                            },
                            2},
                    Crafted{"match_longer_than_destination",
                            [](auto& w) {
                              // One literal and 16 copied bytes make 17, one more than fits.
                              w.match(1, 16);
                              w.end();
                            },
                            APLIB_ERROR},
                    Crafted{"match_filling_destination",
                            [](auto& w) {
                              // 1 + 15 fills the destination exactly, and the end marker must
                              // still be accepted with no room left.
                              w.match(1, 15);
                              w.end();
                            },
                            16},
                    Crafted{"no_end_marker", [](auto& w) { w.literal('b'); }, APLIB_ERROR}),
    [](const testing::TestParamInfo<Crafted>& info) { return info.param.name; });

}  // namespace
