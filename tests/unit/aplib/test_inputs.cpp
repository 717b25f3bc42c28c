/*
 * Builds test data from a seed or a count, so the same arguments give the same bytes, and wraps
 * packing for the tests. Both pack helpers size the output and work buffers from the input, fill
 * the work memory with 0xCC and trim the result to the packed size. They report failure as an
 * empty vector, which callers must check before using the block.
 */
#include "test_inputs.h"

#include <fstream>
#include <iterator>
#include <random>

#include "aplib.h"
#include "progress.h"
#include "workmem.h"

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

Bytes repeated_byte(size_t n, uint8_t b) { return Bytes(n, b); }

Bytes text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the",   "file",   "packer", "block", "of",
                                       "and",   "stream", "match",  "to",    "archive",
                                       "bytes", "a",      "plugin", "is",    "offset"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const std::string w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  // The loop stops after a whole word, so the last one may be cut to reach exactly n bytes.
  out.resize(n);
  return out;
}

Bytes records(size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    const std::string r = "id=" + std::to_string(100000 + i * 7) + ";name=item" +
                          std::to_string(i % 13) +
                          ";flags=rw-;size=" + std::to_string(4096 + (i * 31) % 977) + "\n";
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Bytes copy_at_distance(uint32_t distance, uint32_t length, uint32_t seed) {
  Bytes out = random_bytes(distance, seed);
  // When length exceeds distance, this goes on to read bytes it has just appended, and the data
  // repeats with period distance.
  for (uint32_t i = 0; i < length; ++i) out.push_back(out[i]);
  return out;
}

Bytes sparse_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n, 0);
  for (size_t i = 0; i < n; ++i) {
    // One position in eight gets a random byte and one in eight copies from 1 to 15 back; the rest
    // stay zero. At i = 15 the farthest source is index 0, hence the bound.
    const uint32_t r = rng() % 8;
    if (r == 0)
      out[i] = uint8_t(rng());
    else if (r == 1 && i >= 15)
      out[i] = out[i - 1 - rng() % 15];
  }
  return out;
}

// A file that cannot be opened reads as empty, so callers have to test for that.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes pack_safe(const Bytes& in) {
  Bytes out(aP_max_packed_size(uint32_t(in.size())));
  Bytes work(aP_workmem_size(uint32_t(in.size())), 0xCC);
  const uint32_t n =
      aPsafe_pack(in.data(), out.data(), uint32_t(in.size()), work.data(), nullptr, nullptr);
  if (n == APLIB_ERROR) return {};
  out.resize(n);
  return out;
}

Bytes pack_safe_with(const Bytes& in, aplib::Parser parser) {
  const auto n = uint32_t(in.size());
  Bytes out(aP_max_packed_size(n));
  Bytes work(aP_workmem_size(n), 0xCC);  // dirty, as a reused buffer would be
  aplib::Progress progress(nullptr, nullptr, n);
  const uint32_t size = aplib::safe_pack(in.data(), n, out.data(),
                                         aplib::carve_workmem(work.data(), n), progress, parser);
  if (size == APLIB_ERROR) return {};
  out.resize(size);
  return out;
}

Bytes raw_stream(const Bytes& safe_block) {
  // Assumes a header of the standard size and does not look at header_size. The block must hold at
  // least that many bytes.
  return Bytes(safe_block.begin() + aplib::kSafeHeaderSize, safe_block.end());
}
