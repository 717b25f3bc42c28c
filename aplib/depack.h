// The safe depacker of raw streams.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aplib {

// Unpacks the raw stream src[0, srclen) into dst[0, dstlen). Answers the bytes written, or
// kError when the stream is damaged or does not fit. Never reads or writes out of bounds.
uint32_t depack_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen);

// The builds of the depacker's fast loops: plain x86-64, with BMI2 and LZCNT, and with those
// and a fast PEXT. depack_raw takes the best one the CPU runs; tests hold the others, and
// Careful, which takes every token the careful way and no fast loop at all, to the same
// answers.
enum class FastLoop { Generic, Bmi2, Pext, Careful };

// Whether this CPU can run the build at all (perhaps not at its best speed).
bool fast_loop_runs_here(FastLoop loop);

// depack_raw with the given build of the fast loop, which the CPU must run.
uint32_t depack_raw_with(FastLoop loop, const uint8_t* src, size_t srclen, uint8_t* dst,
                         size_t dstlen);

}  // namespace aplib
