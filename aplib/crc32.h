// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of a byte range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aplib {

uint32_t crc32(const uint8_t* data, size_t size);

// Feeds a range to a running register value: neither sets the start value nor complements,
// so a long input can go through in pieces.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace aplib
