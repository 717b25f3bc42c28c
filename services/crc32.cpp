#include "crc32.h"

#include "aplib/crc32.h"

// The codec's implementation, which folds with carry-less multiplication where the CPU has it.
std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count) {
  return aplib::crc32_update(crc, static_cast<const std::uint8_t*>(buffer), count);
}

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit 31 is x^0

// a times b modulo the polynomial, both in the reflected bit order.
std::uint32_t MultiplyModulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1u) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(8 n) modulo the polynomial: what appending n zero bytes multiplies a CRC register by.
std::uint32_t ShiftByBytes(std::uint64_t n) {
  std::uint32_t result = 1u << 31;  // x^0
  std::uint32_t square = 1u << 23;  // x^8, then x^16, x^32, ... by squaring
  for (; n != 0; n >>= 1) {
    if ((n & 1u) != 0) result = MultiplyModulo(result, square);
    square = MultiplyModulo(square, square);
  }
  return result;
}

}  // namespace

// Appending a piece shifts the CRC so far by the piece's length; the start value and the
// final complement of both cancel out.
void TCrcJoin::Append(std::uint32_t piece_crc, std::uint64_t piece_length) {
  if (piece_length != shift_length_) {
    shift_ = ShiftByBytes(piece_length);
    shift_length_ = piece_length;
  }
  crc_ = MultiplyModulo(shift_, crc_) ^ piece_crc;
}
