#include "crc32.h"

#include "aplib/crc32.h"

// The codec's implementation, which folds with carry-less multiplication where the CPU has it.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count) {
  return aplib::crc32_update(crc, static_cast<const std::uint8_t*>(buffer), count);
}
