// A plain, slow decoder of raw streams, written apart from the library's depacker: it
// checks that a stream is well formed and tells which tokens it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct TokenUse {
  size_t literals = 0;
  size_t zero_bytes = 0;  // single-byte token with back distance 0
  size_t near_bytes = 0;  // single-byte token copying from 1..15 back
  size_t short_matches = 0;
  size_t matches = 0;
  size_t repeats = 0;
  std::vector<uint32_t> match_offsets;  // of short and normal matches, in stream order
};

struct DecodedStream {
  std::vector<uint8_t> bytes;
  TokenUse use;
  size_t consumed = 0;  // stream bytes read up to the end marker
};

// Decodes a whole stream; nullopt when it is malformed in any way.
std::optional<DecodedStream> decode_stream(const std::vector<uint8_t>& stream);
