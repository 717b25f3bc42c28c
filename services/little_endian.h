// The 32-bit little-endian numbers of the archive's block stream and of the library's safe
// header, read from bytes at any alignment.
#pragma once

#include <cstdint>

inline std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}
