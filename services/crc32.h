// The CRC-32 of IEEE 802.3 (reflected 0xEDB88320), fed a buffer at a time.
#pragma once

#include <cstdint>

// Feeds `count` bytes to a running value; neither sets the start value nor complements.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count);

// The CRC-32 of pieces joined in order, from the CRC-32 of each and its length: pieces
// checked apart (on several threads, or by the library) give the CRC-32 of the whole. A
// run of pieces of one length, as a file's blocks are, costs one multiplication a piece.
class TCrcJoin {
 public:
  void Append(std::uint32_t piece_crc, std::uint64_t piece_length);
  std::uint32_t Crc() const { return crc_; }

 private:
  std::uint32_t crc_ = 0;  // of no bytes
  // What appending shift_length_ bytes multiplies the CRC-32 by, kept for the next piece.
  std::uint64_t shift_length_ = 0;
  std::uint32_t shift_ = 1u << 31;  // x^0, for no bytes
};
