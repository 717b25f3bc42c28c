/*
 * Wraps a raw stream in a fixed header and undoes that again. Packing leaves room for the header,
 * lets the chosen parser write behind it, and fills in sizes and CRCs last; unpacking checks the
 * header, the bounds and the packed CRC before it decodes, and the output's CRC after. Header
 * fields go through single bytes in little-endian order, so the format depends on neither the
 * host's byte order nor struct padding.
 */
#include "safe.h"

#include "crc32.h"
#include "depack.h"
#include "parse_greedy.h"
#include "parse_optimal.h"

namespace aplib {
namespace {

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

SafeHeader read_header(const uint8_t* src) {
  return SafeHeader{load_le32(src),      load_le32(src + 4),  load_le32(src + 8),
                    load_le32(src + 12), load_le32(src + 16), load_le32(src + 20)};
}

void write_header(uint8_t* dst, const SafeHeader& h) {
  store_le32(dst, h.tag);
  store_le32(dst + 4, h.header_size);
  store_le32(dst + 8, h.packed_size);
  store_le32(dst + 12, h.packed_crc);
  store_le32(dst + 16, h.orig_size);
  store_le32(dst + 20, h.orig_crc);
}

bool header_is_valid(const SafeHeader& h) {
  return h.tag == kSafeTag && h.header_size >= kSafeHeaderSize;
}

uint32_t safe_pack(const uint8_t* src, uint32_t n, uint8_t* dst, const Workspace& ws,
                   Progress& progress, Parser parser) {
  uint8_t* const stream = dst + kSafeHeaderSize;
  uint32_t packed = 0;
  // The optimal parser needs at least one byte, so empty input skips the parsers and becomes a
  // header with a packed size of 0.
  if (n > 0) {
    packed = parser == Parser::Optimal ? pack_optimal(src, n, stream, ws, progress)
                                       : pack_greedy(src, n, stream, ws, progress);
    if (packed == kError) return kError;
  }
  if (!progress.report(n, kSafeHeaderSize + packed)) return kError;
  write_header(
      dst, SafeHeader{kSafeTag, kSafeHeaderSize, packed, crc32(stream, packed), n, crc32(src, n)});
  return kSafeHeaderSize + packed;
}

uint32_t safe_depack(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) {
  if (srclen < kSafeHeaderSize) return kError;
  const SafeHeader h = read_header(src);
  if (!header_is_valid(h)) return kError;
  // Added in 64 bits: in 32 bits a header size of 0xFFFFFFFF and a packed size of 1 would wrap to
  // 0 and pass.
  if (uint64_t(h.header_size) + h.packed_size > srclen) return kError;
  const uint8_t* stream = src + h.header_size;
  if (crc32(stream, h.packed_size) != h.packed_crc) return kError;
  if (h.orig_size > dstlen) return kError;
  if (h.orig_size == 0)  // a header alone stands for no bytes
    return h.packed_size == 0 && h.orig_crc == 0 ? 0 : kError;
  if (depack_raw(stream, h.packed_size, dst, h.orig_size) != h.orig_size) return kError;
  if (crc32(dst, h.orig_size) != h.orig_crc) return kError;
  return h.orig_size;
}

}  // namespace aplib
