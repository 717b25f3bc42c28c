// The CRC-32 as packing and unpacking compute it: the published check value, a running
// value fed in pieces, pieces joined, and lengths on both sides of the codec's folding
// widths.
#include "crc32.h"

#include <initializer_list>
#include <utility>

#include "engine_fixture.h"

namespace {

// Bit by bit, independent of the table and the folding the unit uses.
std::uint32_t ReferenceCrc(const TBytes& bytes) {
  // The value starts as all ones and is complemented at the end, so no bytes at all give 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch. Bits leave at the low end, which is why the
    // polynomial is in its reflected form.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t Crc(const unsigned char* bytes, std::size_t length) {
  return ~CrcUpdate(0xFFFFFFFFu, bytes, static_cast<std::uint32_t>(length));
}

TEST(CrcTest, CheckValueOfTheNineDigitsFedWholeOrInPieces) {
  const TBytes digits = TextBytes("123456789");
  EXPECT_EQ(Crc(digits.data(), 9), 0xCBF43926u);
  // The update neither sets the start value nor complements: fed in two pieces, the
  // running value comes out the same.
  const std::uint32_t first = CrcUpdate(0xFFFFFFFFu, digits.data(), 4);
  EXPECT_EQ(~CrcUpdate(first, digits.data() + 4, 5), 0xCBF43926u);
}

// The CRC-32 of pieces joined in order.
std::uint32_t Joined(std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> pieces) {
  TCrcJoin join;
  for (const auto& [crc, length] : pieces) join.Append(crc, length);
  return join.Crc();
}

// Pieces' CRC-32 joined give that of the whole, wherever the cuts, whatever the lengths (an
// empty piece, pieces longer than 2^32 bits, a length again after another).
TEST(CrcTest, JoinedPiecesGiveTheCrcOfTheWhole) {
  const TBytes bytes = IncompressibleBytes(200000, 9);
  auto piece = [&](std::size_t from, std::size_t to) {
    return std::pair<std::uint32_t, std::uint64_t>{
        ReferenceCrc(TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(to))),
        to - from};
  };
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                std::size_t{65536}, std::size_t{199999}, bytes.size()})
    EXPECT_EQ(Joined({piece(0, cut), piece(cut, bytes.size())}), ReferenceCrc(bytes))
        << "cut at " << cut;
  EXPECT_EQ(Joined({piece(0, 65536), piece(65536, 131072), piece(131072, 131172),
                    piece(131172, 196708), piece(196708, 200000)}),
            ReferenceCrc(bytes));
  // A second piece of 2^29 zero bytes: its CRC-32 by the bit, then joined after "123456789".
  std::uint32_t zeros = 0xFFFFFFFFu;
  const TBytes block(1 << 20, 0);
  for (int i = 0; i < 512; ++i) zeros = CrcUpdate(zeros, block.data(), 1 << 20);
  std::uint32_t whole = CrcUpdate(0xFFFFFFFFu, TextBytes("123456789").data(), 9);
  for (int i = 0; i < 512; ++i) whole = CrcUpdate(whole, block.data(), 1 << 20);
  EXPECT_EQ(Joined({{0xCBF43926u, 9}, {~zeros, std::uint64_t{1} << 29}}), ~whole);
}

TEST(CrcTest, EveryShortLengthAndAlignmentMatchesTheBitwiseValue) {
  const TBytes bytes = IncompressibleBytes(80, 3);
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      const TBytes piece(bytes.begin() + start, bytes.begin() + start + length);
      EXPECT_EQ(Crc(bytes.data() + start, length), ReferenceCrc(piece)) << start << "+" << length;
    }
}

// Whole blocks as packing feeds them, around the sizes of a block and of the buffers the
// folding works in; 0 is an empty file, whose CRC-32 is 0.
TEST(CrcTest, LongBuffersMatchTheBitwiseValue) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 32767u, 32768u, 32769u, 65536u, 100000u}) {
    const TBytes bytes = IncompressibleBytes(size, static_cast<std::uint32_t>(size) + 7);
    EXPECT_EQ(Crc(bytes.data(), bytes.size()), ReferenceCrc(bytes)) << size << " bytes";
  }
}

}  // namespace
