// The safe depacker of raw streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aplib {

// Unpacks the raw stream src[0, srclen) into dst[0, dstlen). Answers the bytes written, or
// kError when the stream is damaged or does not fit. Never reads or writes out of bounds.
uint32_t depack_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);

}  // namespace aplib
