// The depacker's wide copies and bit windows, at the edges of both buffers: each stream is
// built token by token next to the bytes it must give, then unpacked into exactly that many
// bytes (and one fewer), with and without unread bytes after the end marker.
#include <gtest/gtest.h>

#include <random>

#include "aplib.h"
#include "bits.h"
#include "test_inputs.h"

namespace {

constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 32;

// A stream, kept as its tokens, and the bytes it stands for.
class Script {
 public:
  void first(uint8_t b) { add(Op::First, b, 0); }
  void literal(uint8_t b) { add(Op::Literal, b, 0); }
  void single_byte(uint32_t back) { add(Op::Single, back, 0); }
  void match(uint32_t offset, uint32_t length) { add(Op::Match, offset, length); }
  void repeat(uint32_t length) { add(Op::Repeat, 0, length); }

  // The stream with its end marker, then `junk` bytes the depacker must not need.
  Bytes finish(size_t junk, uint8_t fill) const {
    Bytes buf(16 + ops_.size() * 12);
    aplib::TokenWriter w(buf.data());
    for (const auto& op : ops_) switch (op.op) {
        case Op::First:
          w.first_literal(uint8_t(op.a));
          break;
        case Op::Literal:
          w.literal(uint8_t(op.a));
          break;
        case Op::Single:
          w.single_byte(op.a);
          break;
        case Op::Match:
          if (op.b <= 3 && op.a < 128)
            w.short_match(op.a, op.b);
          else
            w.match(op.a, op.b);
          break;
        case Op::Repeat:
          w.repeat(op.b);
          break;
      }
    w.end();
    buf.resize(size_t(w.position() - buf.data()));
    buf.insert(buf.end(), junk, fill);
    return buf;
  }
  const Bytes& output() const { return out_; }

 private:
  enum class Op { First, Literal, Single, Match, Repeat };
  struct Step {
    Op op;
    uint32_t a, b;
  };

  void add(Op op, uint32_t a, uint32_t b) {
    ops_.push_back(Step{op, a, b});
    switch (op) {
      case Op::First:
      case Op::Literal:
        out_.push_back(uint8_t(a));
        break;
      case Op::Single:
        out_.push_back(a == 0 ? 0 : out_[out_.size() - a]);
        break;
      case Op::Match:
        last_offset_ = a;
        copy(a, b);
        break;
      case Op::Repeat:
        copy(last_offset_, b);
        break;
    }
  }
  void copy(uint32_t offset, uint32_t length) {
    out_.reserve(out_.size() + length);
    for (uint32_t i = 0; i < length; ++i) out_.push_back(out_[out_.size() - offset]);
  }

  std::vector<Step> ops_;
  Bytes out_;
  uint32_t last_offset_ = 0;
};

// Unpacks into dst_len bytes followed by guard bytes; checks the guard and, on success,
// the bytes against `want`.
uint32_t unpack_checked(const Bytes& stream, const Bytes& want, size_t dst_len) {
  Bytes dst(dst_len + kGuardBytes, kGuard);
  const uint32_t n =
      aP_depack_asm_safe(stream.data(), uint32_t(stream.size()), dst.data(), uint32_t(dst_len));
  for (size_t i = dst_len; i < dst.size(); ++i)
    if (dst[i] != kGuard) {
      ADD_FAILURE() << "wrote past dst at " << i;
      break;
    }
  if (n != APLIB_ERROR) {
    EXPECT_EQ(n, want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), dst.begin())) << "wrong bytes";
  }
  return n;
}

// Exact size works, one byte less is an error, whether or not unread bytes follow.
void expect_exact_fit(const Script& s) {
  for (size_t junk : {size_t(0), size_t(48)}) {
    const Bytes stream = s.finish(junk, 0x00);
    const Bytes& want = s.output();
    ASSERT_EQ(unpack_checked(stream, want, want.size()), want.size()) << "junk " << junk;
    ASSERT_EQ(unpack_checked(stream, want, want.size() - 1), APLIB_ERROR) << "junk " << junk;
    ASSERT_EQ(unpack_checked(stream, want, want.size() + 40), want.size()) << "junk " << junk;
  }
}

Script random_prefix(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Script s;
  s.first(uint8_t(rng()));
  for (size_t i = 1; i < n; ++i) s.literal(uint8_t(rng()));
  return s;
}

TEST(DepackFastPath, MatchesOfEveryShortOffsetEndingAtEveryDistanceFromTheEnd) {
  for (uint32_t offset = 1; offset <= 20; ++offset)
    for (uint32_t length = 2; length <= 40; ++length)
      for (size_t tail = 0; tail <= 18; ++tail) {
        Script s = random_prefix(24, offset * 1000 + length);
        s.match(offset, length);
        for (size_t i = 0; i < tail; ++i) s.literal(uint8_t(i * 37));
        expect_exact_fit(s);
        if (HasFatalFailure())
          FAIL() << "offset " << offset << " length " << length << " tail " << tail;
      }
}

TEST(DepackFastPath, LongerOffsetsAndRepeatsNearTheEnd) {
  for (uint32_t offset : {21u, 31u, 32u, 33u, 100u, 127u, 128u, 200u, 255u, 256u, 1279u, 1280u,
                          31999u, 32000u, 40000u})
    for (uint32_t length : {2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 300u})
      for (size_t tail = 0; tail <= 18; tail += 3) {
        Script s = random_prefix(offset + 8, offset + length);
        if (length < aplib::min_match_length(offset)) continue;
        s.match(offset, length);
        s.literal('x');
        s.repeat(length < 2 ? 2 : length);
        for (size_t i = 0; i < tail; ++i) s.single_byte(uint32_t(i % 16));
        expect_exact_fit(s);
        if (HasFatalFailure())
          FAIL() << "offset " << offset << " length " << length << " tail " << tail;
      }
}

TEST(DepackFastPath, LiteralRunsEndingExactlyAtTheEnd) {
  for (size_t n = 1; n <= 90; ++n) {
    Script s = random_prefix(n, uint32_t(n));
    expect_exact_fit(s);
    if (HasFatalFailure()) FAIL() << "literals " << n;
  }
}

// Mixed tokens in a random order, so the bit window starts at every bit of a tag byte.
TEST(DepackFastPath, RandomTokenMixesRoundTrip) {
  std::mt19937 rng(99);
  for (int round = 0; round < 400; ++round) {
    Script s;
    s.first(uint8_t(rng()));
    bool can_repeat = false;
    for (int t = 0; t < 60; ++t) {
      const size_t have = s.output().size();
      switch (rng() % 5) {
        case 0:
        case 1:
          s.literal(uint8_t(rng()));
          can_repeat = t > 0;
          break;
        case 2:
          s.single_byte(uint32_t(rng() % std::min<size_t>(16, have + 1)));
          can_repeat = t > 0;
          break;
        case 3: {
          const uint32_t offset = 1 + uint32_t(rng() % std::min<size_t>(have, 300));
          const uint32_t length = aplib::min_match_length(offset) + rng() % 40;
          s.match(offset, length);
          can_repeat = false;
          break;
        }
        default:
          if (can_repeat) s.repeat(2 + rng() % 30);
          can_repeat = false;
      }
    }
    const Bytes stream = s.finish(rng() % 2 ? 48 : 0, uint8_t(rng()));
    const uint32_t n = unpack_checked(stream, s.output(), s.output().size());
    if (n == APLIB_ERROR) continue;  // a repeat came before the first match
    ASSERT_EQ(unpack_checked(stream, s.output(), s.output().size() - 1), APLIB_ERROR);
    if (HasFatalFailure()) FAIL() << "round " << round;
  }
}

// Literal-heavy mixes, as in data that is already compressed: long literal runs and single
// bytes of every kind (zero, and 1 to 15 back) at every tag bit, with the other tokens now
// and then between them, so that whole tag bytes are taken at a time and left for every
// kind of token, a single byte's field and prefix split across tag bytes included.
TEST(DepackFastPath, LiteralHeavyMixesRoundTrip) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    Script s = random_prefix(200, uint32_t(round));
    s.match(150, 5);  // the offset the first repeat takes
    bool can_repeat = false;
    const int tokens = 200 + int(rng() % 2000);
    for (int t = 0; t < tokens; ++t) {
      const uint32_t r = rng() % 100;
      if (r < 80) {
        s.literal(uint8_t(rng()));
        can_repeat = true;
      } else if (r < 94) {
        s.single_byte(rng() % 16);
        can_repeat = true;
      } else if (r < 97) {
        s.match(1 + rng() % 127, 2 + rng() % 2);  // short
        can_repeat = false;
      } else if (r < 99 || !can_repeat) {
        const uint32_t offset = 1 + uint32_t(rng() % (s.output().size() - 1));
        s.match(offset, aplib::min_match_length(offset) + rng() % 6);
        can_repeat = false;
      } else {
        s.repeat(2 + rng() % 5);
        can_repeat = false;
      }
    }
    for (int i = 0; i < int(rng() % 30); ++i) s.literal(uint8_t(rng()));
    expect_exact_fit(s);
    if (HasFatalFailure()) FAIL() << "round " << round;
  }
}

// A packed stream cut at every byte, then padded with junk so the reads stay far from the
// end: the depacker may answer an error or some bytes, but stays in bounds and never
// claims the full, correct output unless the cut kept the whole stream.
TEST(DepackFastPath, CutStreamsPaddedWithJunkStayInBounds) {
  Bytes input = text(2500, 5);
  const Bytes zeros = repeated_byte(300, 0);
  const Bytes rec = records(30);
  input.insert(input.end(), zeros.begin(), zeros.end());
  input.insert(input.end(), rec.begin(), rec.end());
  const Bytes stream = raw_stream(pack_safe(input));
  for (size_t len = 0; len + 1 < stream.size(); ++len)
    for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
      Bytes cut(stream.begin(), stream.begin() + len);
      cut.insert(cut.end(), 40, fill);
      Bytes dst(input.size() + kGuardBytes, kGuard);
      const uint32_t n =
          aP_depack_asm_safe(cut.data(), uint32_t(cut.size()), dst.data(), uint32_t(input.size()));
      ASSERT_TRUE(n == APLIB_ERROR || n <= input.size()) << "cut " << len;
      for (size_t i = input.size(); i < dst.size(); ++i)
        ASSERT_EQ(dst[i], kGuard) << "cut " << len << " fill " << int(fill);
    }
}

// Literal runs of every length up to past a tag byte, from every tag bit, then each kind of
// token: runs that use up their tag byte, and runs a 1 bit stops inside it.
TEST(DepackFastPath, EveryTokenKindAfterLiteralRunsFromEveryTagBit) {
  for (int phase = 0; phase < 8; ++phase)
    for (int run = 1; run <= 10; ++run)
      for (int kind = 0; kind < 5; ++kind) {
        Script s = random_prefix(320, uint32_t(phase * 100 + run * 10 + kind));
        s.match(20, 6);  // the offset a repeat takes
        for (int i = 0; i < phase; ++i) s.single_byte(uint32_t(i + 1));  // 7 bits each
        for (int i = 0; i < run; ++i) s.literal(uint8_t(i * 29 + kind));
        switch (kind) {
          case 0:
            s.single_byte(0);
            s.single_byte(9);
            break;
          case 1:
            s.match(5, 3);  // a short match
            break;
          case 2:
            s.match(300, 9);
            break;
          case 3:
            s.repeat(7);
            break;
          default:
            s.match(1, 40);
        }
        for (int i = 0; i < 3; ++i) s.literal('t');
        expect_exact_fit(s);
        if (HasFatalFailure()) FAIL() << "phase " << phase << " run " << run << " kind " << kind;
      }
}

// Offsets whose high part takes one, two or more gamma chunks, and lengths whose codes end
// inside the bit window or run past it, each from every tag bit, as a match and a repeat.
TEST(DepackFastPath, FarOffsetsAndLongLengthsFromEveryTagBit) {
  for (uint32_t offset : {255u, 256u, 8192u, 65536u, 300000u})
    for (uint32_t length : {5u, 300u, 1u << 14, 1u << 17})
      for (int phase = 0; phase < 8; ++phase) {
        Script s = random_prefix(offset + 8, offset ^ length);
        for (int i = 0; i < phase; ++i) s.single_byte(uint32_t(i + 1));
        s.match(offset, length);
        s.literal('x');
        s.repeat(length);
        s.literal('y');
        expect_exact_fit(s);
        if (HasFatalFailure())
          FAIL() << "offset " << offset << " length " << length << " phase " << phase;
      }
}

// Lengths whose codes are longer than the bit window go the careful way and still unpack.
TEST(DepackFastPath, VeryLongMatchesAndRepeats) {
  const uint32_t big = (1u << 26) + 3;
  Script a;
  a.first('a');
  a.literal('b');
  a.match(2, big);
  Script b;
  b.first('a');
  b.literal('b');
  b.match(1, 5);
  b.literal('c');
  b.repeat(big);
  for (Script* s : {&a, &b}) {
    const Bytes stream = s->finish(48, 0);
    const Bytes& want = s->output();
    EXPECT_EQ(unpack_checked(stream, want, want.size()), want.size());
    EXPECT_EQ(unpack_checked(stream, want, want.size() - 1), APLIB_ERROR);
  }
}

}  // namespace

namespace {

// Offset 0 (a short match whose byte is 1, or a zero low byte and high part) and offsets
// reaching before the first byte (also a single byte's) are damage, also far from both
// ends.
TEST(DepackFastPath, ZeroAndTooFarOffsetsAreErrors) {
  for (int kind = 0; kind < 5; ++kind) {
    Bytes buf(256, 0);
    aplib::TokenWriter w(buf.data());
    w.first_literal('a');
    const int literals = kind == 4 ? 9 : 30;  // a single byte reaches at most 15 back
    for (int i = 0; i < literals; ++i) w.literal(uint8_t('b' + i));
    if (kind == 0) w.short_match(0, 3);
    if (kind == 1) w.short_match(32, 2);
    if (kind == 2) w.match(0, 8);
    if (kind == 3) w.match(32, 8);
    if (kind == 4) w.single_byte(11);
    for (int i = 0; i < 30; ++i) w.literal('z');
    w.end();
    buf.resize(size_t(w.position() - buf.data()) + 48, 0);
    Bytes dst(200 + kGuardBytes, kGuard);
    EXPECT_EQ(aP_depack_asm_safe(buf.data(), uint32_t(buf.size()), dst.data(), 200), APLIB_ERROR)
        << "kind " << kind;
    for (size_t i = 200; i < dst.size(); ++i) ASSERT_EQ(dst[i], kGuard);
  }
}

}  // namespace
