// Every build of the depacker's fast loop that this CPU runs gives the plain build's answer
// and bytes: on sound streams of each kind of data, and on the same streams damaged.
#include <gtest/gtest.h>

#include <random>

#include "bits.h"
#include "depack.h"
#include "test_inputs.h"

namespace {

constexpr aplib::FastLoop kOtherLoops[] = {aplib::FastLoop::Bmi2, aplib::FastLoop::Pext};

struct Unpacked {
  uint32_t answer;
  Bytes bytes;
};

Unpacked unpack_with(aplib::FastLoop loop, const Bytes& stream, size_t dst_len) {
  Unpacked u{0, Bytes(dst_len)};
  u.answer = aplib::depack_raw_with(loop, stream.data(), stream.size(), u.bytes.data(), dst_len);
  return u;
}

// The same answer from every build this CPU runs as from the plain build, which it returns;
// the bytes are compared when the stream unpacked.
uint32_t expect_same_as_generic(const Bytes& stream, size_t dst_len, const std::string& what) {
  const Unpacked want = unpack_with(aplib::FastLoop::Generic, stream, dst_len);
  for (aplib::FastLoop loop : kOtherLoops) {
    if (!aplib::fast_loop_runs_here(loop)) continue;
    const Unpacked got = unpack_with(loop, stream, dst_len);
    EXPECT_EQ(got.answer, want.answer) << what << ", build " << int(loop);
    if (want.answer != aplib::kError) {
      EXPECT_TRUE(got.bytes == want.bytes) << what << ", build " << int(loop);
    }
  }
  return want.answer;
}

struct Sample {
  const char* name;
  Bytes input;
};

// Offsets near and far (high parts of one, two and three gamma chunks), lengths short and
// long (some thousands of bytes, away from the ends where the careful path takes over),
// repeats, single bytes and literal runs.
std::vector<Sample> samples() {
  Bytes far = random_bytes(40000, 3);
  const Bytes far_copy(far.begin() + 100, far.begin() + 3100);
  const Bytes tail = text(9000, 4);
  far.insert(far.end(), far_copy.begin(), far_copy.end());
  far.insert(far.end(), tail.begin(), tail.end());
  Bytes runs = repeated_byte(20000, 'z');
  runs.insert(runs.end(), tail.begin(), tail.end());
  return {{"text", text(60000, 11)},
          {"records", records(900)},
          {"sparse", sparse_bytes(50000, 12)},
          {"random", random_bytes(5000, 13)},
          {"runs", runs},
          {"far copy", far}};
}

// Matches from further back than a block reaches (high parts of up to ten value bits),
// between literals so that they start at every tag bit; the stream and its output size.
std::pair<Bytes, size_t> far_matches_stream() {
  const Bytes lits = random_bytes(300000, 21);
  Bytes stream(lits.size() * 2);
  aplib::TokenWriter w(stream.data());
  w.first_literal(lits[0]);
  size_t out = 1, next = 1;
  for (uint32_t offset : {131072u, 131073u, 200000u, 262143u, 262144u, 299000u, 140000u}) {
    while (out < offset + 8) w.literal(lits[next++]), ++out;
    w.match(offset, 40);
    out += 40;
    for (int i = 0; i < 3; ++i) w.literal(lits[next++]), ++out;
  }
  w.end();
  stream.resize(size_t(w.position() - stream.data()));
  return {stream, out};
}

TEST(DepackBuilds, SoundStreamsUnpackAlike) {
  for (const Sample& s : samples()) {
    const Bytes stream = raw_stream(pack_safe(s.input));
    EXPECT_EQ(expect_same_as_generic(stream, s.input.size(), s.name), s.input.size());
    EXPECT_EQ(expect_same_as_generic(stream, s.input.size() - 1, std::string(s.name) + " short"),
              aplib::kError);
  }
  const auto [stream, size] = far_matches_stream();
  EXPECT_EQ(expect_same_as_generic(stream, size, "far matches"), size);
  EXPECT_EQ(expect_same_as_generic(stream, size - 1, "far matches short"), aplib::kError);
}

// Damaged bytes anywhere, and streams cut short: each build must fail, or not, alike.
TEST(DepackBuilds, DamagedStreamsAnswerAlike) {
  std::mt19937 rng(77);
  for (const Sample& s : samples()) {
    const Bytes stream = raw_stream(pack_safe(s.input));
    for (int round = 0; round < 300; ++round) {
      Bytes bad = stream;
      const int flips = 1 + int(rng() % 3);
      for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
      if (round % 4 == 3) bad.resize(1 + rng() % bad.size());
      expect_same_as_generic(bad, s.input.size(),
                             std::string(s.name) + " round " + std::to_string(round));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
