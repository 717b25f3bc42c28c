// Every build of the depacker's fast loops that this CPU runs gives the careful path's
// answer and bytes: on sound streams of each kind of data, on the independent packer's
// vectors, on every block of the golden archives and on the fuzz seeds, each also damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "bits.h"
#include "depack.h"
#include "test_inputs.h"

namespace {

constexpr aplib::FastLoop kFastLoops[] = {aplib::FastLoop::Generic, aplib::FastLoop::Bmi2,
                                          aplib::FastLoop::Pext};

struct Unpacked {
  uint32_t answer;
  Bytes bytes;
};

Unpacked unpack_with(aplib::FastLoop loop, const Bytes& stream, size_t dst_len) {
  Unpacked u{0, Bytes(dst_len)};
  u.answer = aplib::depack_raw_with(loop, stream.data(), stream.size(), u.bytes.data(), dst_len);
  return u;
}

// The same answer from every build this CPU runs as from the careful path, which it
// returns; the bytes are compared when the stream unpacked.
uint32_t expect_same_as_careful(const Bytes& stream, size_t dst_len, const std::string& what) {
  if (stream.empty() || dst_len == 0) return aplib::kError;
  const Unpacked want = unpack_with(aplib::FastLoop::Careful, stream, dst_len);
  for (aplib::FastLoop loop : kFastLoops) {
    if (!aplib::fast_loop_runs_here(loop)) continue;
    const Unpacked got = unpack_with(loop, stream, dst_len);
    EXPECT_EQ(got.answer, want.answer) << what << ", build " << int(loop);
    if (want.answer != aplib::kError) {
      EXPECT_TRUE(
          std::equal(want.bytes.begin(), want.bytes.begin() + want.answer, got.bytes.begin()))
          << what << ", build " << int(loop);
    }
  }
  return want.answer;
}

// The stream as it is, into its size and one byte less, then damaged: bits flipped
// anywhere, and cut short. Each build must fail, or not, as the careful path does.
void expect_agreement_sound_and_damaged(const Bytes& stream, size_t dst_len,
                                        const std::string& what, int rounds, uint32_t seed) {
  expect_same_as_careful(stream, dst_len, what);
  if (dst_len > 1) expect_same_as_careful(stream, dst_len - 1, what + " short");
  if (stream.empty()) return;
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds && !testing::Test::HasFailure(); ++round) {
    Bytes bad = stream;
    const int flips = 1 + int(rng() % 3);
    for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
    if (round % 4 == 3) bad.resize(1 + rng() % bad.size());
    expect_same_as_careful(bad, dst_len, what + " round " + std::to_string(round));
  }
}

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A safe block's raw stream (as much of it as the block holds) and the size it claims to
// unpack to, capped so that a damaged header cannot ask for gigabytes.
struct BlockStream {
  Bytes stream;
  size_t size;
};

std::optional<BlockStream> block_stream(const uint8_t* block, size_t length) {
  if (length < aplib::kSafeHeaderSize) return std::nullopt;
  const uint32_t header = load_le32(block + 4), packed = load_le32(block + 8);
  const uint32_t size = load_le32(block + 16);
  if (header >= length || size == 0 || size > (1u << 24)) return std::nullopt;
  const size_t end = std::min<size_t>(length, size_t(header) + packed);
  return BlockStream{Bytes(block + header, block + end), size};
}

// The blocks of a block stream (a 4-byte length, then a safe block, each), up to the first
// that does not fit.
std::vector<BlockStream> blocks_of_stream(const Bytes& data, size_t at) {
  std::vector<BlockStream> blocks;
  while (at + 4 <= data.size()) {
    const uint32_t length = load_le32(&data[at]);
    if (length == 0 || length > data.size() - at - 4) break;
    if (auto b = block_stream(&data[at + 4], length)) blocks.push_back(std::move(*b));
    at += 4 + size_t(length);
  }
  return blocks;
}

// An archive's blocks: the block stream begins after the 10-byte signature block and the
// metadata text, whose length is at offset 8.
std::vector<BlockStream> blocks_of_archive(const Bytes& archive) {
  if (archive.size() < 10) return {};
  const int16_t text = int16_t(archive[8] | archive[9] << 8);
  if (text < 0) return {};
  return blocks_of_stream(archive, 10 + size_t(text));
}

std::vector<std::filesystem::path> files_in(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

struct Sample {
  const char* name;
  Bytes input;
};

// Mostly bytes no earlier byte predicts, as in data that is already compressed, with bytes
// repeated from 1 to 15 back and zeros (single bytes), and now and then a short copy from
// near or far (short matches and matches): literal runs of every length between them.
Bytes literal_heavy_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const uint32_t r = rng() % 1000;
    if (r < 50 && out.size() >= 15)
      out.push_back(out[out.size() - 1 - rng() % 15]);
    else if (r < 80)
      out.push_back(0);
    else if (r < 90 && out.size() >= 3000) {
      const size_t from = out.size() - 1 - rng() % (r < 85 ? 127 : 3000);
      for (size_t i = 0, length = 2 + rng() % 3; i < length; ++i) out.push_back(out[from + i]);
    } else
      out.push_back(uint8_t(rng()));
  }
  out.resize(n);
  return out;
}

// Offsets near and far (high parts of one, two and three gamma chunks), lengths short and
// long (some thousands of bytes, away from the ends where the careful path takes over),
// repeats, single bytes and literal runs, and literal-heavy data.
std::vector<Sample> samples() {
  Bytes far = random_bytes(40000, 3);
  const Bytes far_copy(far.begin() + 100, far.begin() + 3100);
  const Bytes tail = text(9000, 4);
  far.insert(far.end(), far_copy.begin(), far_copy.end());
  far.insert(far.end(), tail.begin(), tail.end());
  Bytes runs = repeated_byte(20000, 'z');
  runs.insert(runs.end(), tail.begin(), tail.end());
  Bytes mixed = literal_heavy_bytes(20000, 15);
  const Bytes prose = text(8000, 16);
  mixed.insert(mixed.end(), prose.begin(), prose.end());
  const Bytes more = literal_heavy_bytes(20000, 17);
  mixed.insert(mixed.end(), more.begin(), more.end());
  return {{"text", text(60000, 11)},
          {"records", records(900)},
          {"sparse", sparse_bytes(50000, 12)},
          {"random", random_bytes(5000, 13)},
          {"incompressible", random_bytes(65536, 18)},
          {"literal-heavy", literal_heavy_bytes(65536, 14)},
          {"literal-heavy then text", mixed},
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

// Literals and single bytes with, between them, the matches the literal-heavy loop takes
// a tag byte at a time and their near misses: offsets of two-, four- and six-bit codes with
// the shortest length and one more, a two-bit code below 128 (length 4), matches right
// after matches, repeats and short matches; each at every tag bit, as the random order
// puts them there. The stream and its output size.
std::pair<Bytes, size_t> literal_heavy_matches_stream(uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t size = 200000;
  Bytes stream(size * 2);
  aplib::TokenWriter w(stream.data());
  w.first_literal(uint8_t(rng()));
  size_t out = 1;
  while (out < size) {
    const uint32_t r = rng() % 100;
    if (r < 70 || out < 4096) {
      w.literal(uint8_t(rng()));
      ++out;
    } else if (r < 82) {
      w.single_byte(rng() % 16);
      ++out;
    } else if (r < 86) {
      const uint32_t length = 2 + rng() % 2;
      w.short_match(1 + rng() % 127, length);
      out += length;
    } else if (r < 88 && !w.last_was_match()) {
      const uint32_t length = 2 + rng() % 3;
      w.repeat(length);
      out += length;
    } else {
      static constexpr uint32_t kLow[] = {1,   4,    127,  128,  200,  255, 256,
                                          700, 1279, 1280, 2000, 3327, 3328};
      const uint32_t offset = kLow[rng() % std::size(kLow)] + (rng() % 2 == 0 ? 0 : rng() % 40);
      const uint32_t length = aplib::min_match_length(offset) + (rng() % 4 == 0 ? 1 : 0);
      w.match(offset, length);
      out += length;
    }
  }
  w.end();
  stream.resize(size_t(w.position() - stream.data()));
  return {stream, out};
}

TEST(DepackBuilds, LiteralHeavyMatchFormsUnpackAlike) {
  for (uint32_t seed = 1; seed <= 6 && !HasFailure(); ++seed) {
    const auto [stream, size] = literal_heavy_matches_stream(seed);
    const std::string what = "literal-heavy matches, seed " + std::to_string(seed);
    EXPECT_EQ(expect_same_as_careful(stream, size, what), size);
    expect_agreement_sound_and_damaged(stream, size, what, 40, seed);
  }
}

TEST(DepackBuilds, SoundStreamsUnpackAlike) {
  for (const Sample& s : samples()) {
    const Bytes stream = raw_stream(pack_safe(s.input));
    EXPECT_EQ(expect_same_as_careful(stream, s.input.size(), s.name), s.input.size());
    EXPECT_EQ(expect_same_as_careful(stream, s.input.size() - 1, std::string(s.name) + " short"),
              aplib::kError);
  }
  const auto [stream, size] = far_matches_stream();
  EXPECT_EQ(expect_same_as_careful(stream, size, "far matches"), size);
  EXPECT_EQ(expect_same_as_careful(stream, size - 1, "far matches short"), aplib::kError);
}

TEST(DepackBuilds, DamagedStreamsAnswerAlike) {
  uint32_t seed = 77;
  for (const Sample& s : samples())
    expect_agreement_sound_and_damaged(raw_stream(pack_safe(s.input)), s.input.size(), s.name, 300,
                                       seed++);
}

TEST(DepackBuilds, VectorsUnpackAlike) {
  const auto files = files_in(APLIB_VECTORS_DIR);
  int vectors = 0;
  for (const auto& path : files) {
    if (path.extension() != ".aplib") continue;
    Bytes original = read_file(std::filesystem::path(path).replace_extension(".bin").string());
    const Bytes stream = read_file(path.string());
    EXPECT_EQ(expect_same_as_careful(stream, original.size(), path.filename().string()),
              original.size());
    expect_agreement_sound_and_damaged(stream, original.size(), path.filename().string(), 100,
                                       uint32_t(vectors));
    ++vectors;
  }
  EXPECT_GE(vectors, 10) << "no vectors in " << APLIB_VECTORS_DIR;
}

// Good and bad archives alike: every block whose header leaves a stream to read.
TEST(DepackBuilds, GoldenArchiveBlocksUnpackAlike) {
  int blocks = 0;
  for (const char* kind : {"good", "bad"})
    for (const auto& path : files_in(std::string(APLIB_GOLDEN_DIR) + "/" + kind)) {
      const auto found = blocks_of_archive(read_file(path.string()));
      for (size_t i = 0; i < found.size(); ++i, ++blocks)
        expect_agreement_sound_and_damaged(found[i].stream, found[i].size,
                                           path.filename().string() + " block " + std::to_string(i),
                                           20, uint32_t(blocks));
    }
  EXPECT_GE(blocks, 50) << "no golden archives in " << APLIB_GOLDEN_DIR;
}

// The depacker targets' seeds as the targets read them (the first 4 bytes choose the
// output size), and the streams inside the other targets' seeds and regressions: archives,
// block streams, and inputs that are packed first.
TEST(DepackBuilds, FuzzSeedsUnpackAlike) {
  int seeds = 0;
  const std::string fuzz = APLIB_FUZZ_DIR;
  for (const char* dir : {"/corpus/fuzz_depack_raw", "/corpus/fuzz_depack_safe"})
    for (const auto& path : files_in(fuzz + dir)) {
      const Bytes seed = read_file(path.string());
      if (seed.size() < 5) continue;
      const Bytes rest(seed.begin() + 4, seed.end());
      const size_t wanted = load_le32(seed.data()) % (1u << 20);
      const std::string what = path.filename().string();
      if (std::strstr(dir, "raw") != nullptr) {
        expect_agreement_sound_and_damaged(rest, wanted, what, 50, uint32_t(seeds++));
      } else if (auto b = block_stream(rest.data(), rest.size())) {
        expect_agreement_sound_and_damaged(b->stream, b->size, what, 50, uint32_t(seeds++));
      }
    }
  for (const char* dir : {"/corpus/fuzz_archive", "/corpus/fuzz_unpack_blocks"})
    for (const auto& path : files_in(fuzz + dir)) {
      const Bytes seed = read_file(path.string());
      const auto found = std::strstr(dir, "archive") != nullptr ? blocks_of_archive(seed)
                                                                : blocks_of_stream(seed, 0);
      for (const auto& b : found)
        expect_agreement_sound_and_damaged(b.stream, b.size, path.filename().string(), 50,
                                           uint32_t(seeds++));
    }
  for (const char* dir : {"/corpus/fuzz_roundtrip", "/regressions/fuzz_roundtrip"})
    for (const auto& path : files_in(fuzz + dir)) {
      const Bytes input = read_file(path.string());
      if (input.empty()) continue;
      const Bytes stream = raw_stream(pack_safe(input));
      EXPECT_EQ(expect_same_as_careful(stream, input.size(), path.filename().string()),
                input.size());
      expect_agreement_sound_and_damaged(stream, input.size(), path.filename().string(), 50,
                                         uint32_t(seeds++));
    }
  EXPECT_GE(seeds, 15) << "no fuzz seeds in " << fuzz;
}

}  // namespace
