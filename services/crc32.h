// The CRC-32 of IEEE 802.3 (reflected 0xEDB88320), of buffers and of whole files.
#pragma once

#include <cstdint>
#include <string>

// Feeds `count` bytes to a running value; neither sets the start value nor complements.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count);

// The CRC-32 of two pieces joined, from the CRC-32 of each and the length of the second:
// pieces checked apart (on several threads) give the CRC-32 of the whole.
std::uint32_t CrcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

// The CRC-32 of a whole file. A file that can't be opened is reported in a message box
// and answers what was reached (0); a path that names no file answers 0 without a box.
std::uint32_t FileCrc32(const std::u16string& path);
// The CRC-32 of every byte of a file, for a value that is stored or checked: a file that
// can't be opened or read fails (TFailure) instead of answering what was reached.
std::uint32_t CheckedFileCrc32(const std::u16string& path);
