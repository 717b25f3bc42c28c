// Inputs for the codec tests and a few helpers that pack and unpack through the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "safe.h"

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed);
Bytes repeated_byte(size_t n, uint8_t b);
// Words from a small vocabulary with spaces and line breaks, like prose.
Bytes text(size_t n, uint32_t seed);
// Fixed-layout records whose fields change a little from one record to the next.
Bytes records(size_t count);
// Random bytes, then a copy of the first `length` of them exactly `distance` bytes later.
Bytes copy_at_distance(uint32_t distance, uint32_t length, uint32_t seed);
// Sparse data: mostly zeros with bytes that reappear a few positions later.
Bytes sparse_bytes(size_t n, uint32_t seed);

Bytes read_file(const std::string& path);

// One safe block through the exported entry points (the optimal parser).
Bytes pack_safe(const Bytes& in);
// One safe block through the stage functions, with the chosen parser.
Bytes pack_safe_with(const Bytes& in, aplib::Parser parser);
// The raw stream inside a safe block.
Bytes raw_stream(const Bytes& safe_block);
