// The optimal parser: the cheapest token sequence by exact bit prices.
#pragma once

#include <cstdint>

#include "progress.h"
#include "workmem.h"

namespace aplib {

// Packs src[0, size), size >= 1, as a raw stream into dst. Answers the stream's length, or
// kError when the progress callback aborts.
uint32_t pack_optimal(const uint8_t* src, uint32_t size, uint8_t* dst, const Workspace& ws,
                      Progress& progress);

}  // namespace aplib
