// The CRC-32 of IEEE 802.3 (reflected 0xEDB88320), fed a buffer at a time.
#pragma once

#include <cstdint>

// Feeds `count` bytes to a running value; neither sets the start value nor complements.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count);

// The CRC-32 of two pieces joined, from the CRC-32 of each and the length of the second:
// pieces checked apart (on several threads) give the CRC-32 of the whole.
std::uint32_t CrcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);
