// The CRC-32 of IEEE 802.3 (reflected 0xEDB88320), fed a buffer at a time.
#pragma once

#include <cstdint>

// Feeds `count` bytes to a running value; neither sets the start value nor complements.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count);
