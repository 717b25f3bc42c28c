// Where things lie in an archive: the numbers that the writer, the reader and the tests
// share. docs/format.md describes the layout in full.
#pragma once

#include <cstddef>
#include <cstdint>

// The signature block: "ZORVENT", a zero byte, then the metadata text's length.
inline constexpr char kSignature[] = "ZORVENT";
inline constexpr std::size_t kSignatureLength = 7;
inline constexpr std::size_t kTextLengthOffset = 8;     // 16 bits, little-endian
inline constexpr std::size_t kSignatureBlockSize = 10;  // the metadata text starts here
// The length field is read as a signed 16-bit number, so longer texts would read as negative.
inline constexpr std::int32_t kMaxMetadataLength = 32767;

// Each block of the block stream is its packed length, 32 bits little-endian, then its bytes.
inline constexpr std::size_t kBlockLengthSize = 4;

// The length field of a signature block, as readers take it: signed.
constexpr std::int16_t ReadTextLength(const unsigned char* front) {
  return static_cast<std::int16_t>(front[kTextLengthOffset] | (front[kTextLengthOffset + 1] << 8));
}

// Stores the low 16 bits of `length` in the length field.
constexpr void WriteTextLength(unsigned char* front, std::size_t length) {
  front[kTextLengthOffset] = static_cast<unsigned char>(length & 0xFF);
  front[kTextLengthOffset + 1] = static_cast<unsigned char>((length >> 8) & 0xFF);
}
