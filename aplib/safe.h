// The safe block: a 24-byte header (tag, sizes, CRCs) before a raw stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "progress.h"
#include "workmem.h"

namespace aplib {

constexpr uint32_t kSafeTag = 0x32335041u;  // "AP32"
constexpr uint32_t kSafeHeaderSize = 24;

struct SafeHeader {
  uint32_t tag;
  uint32_t header_size;
  uint32_t packed_size;
  uint32_t packed_crc;
  uint32_t orig_size;
  uint32_t orig_crc;
};

SafeHeader read_header(const uint8_t* src);
void write_header(uint8_t* dst, const SafeHeader& h);

// True when the header has the tag and a header size of at least 24.
bool header_is_valid(const SafeHeader& h);

// Which parser makes the raw stream.
enum class Parser { Optimal, Greedy };

// Packs n bytes (n <= kMaxInputLength) into one safe block at dst. Answers its total size,
// or kError when the progress callback aborts.
uint32_t safe_pack(const uint8_t* src, uint32_t n, uint8_t* dst, const Workspace& ws,
                   Progress& progress, Parser parser = Parser::Optimal);

// Checks and unpacks one safe block. Answers orig_size, or kError.
uint32_t safe_depack(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);

}  // namespace aplib
