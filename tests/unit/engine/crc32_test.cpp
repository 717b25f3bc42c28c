// The file CRC-32: the published check value, chunk borders of the read buffer, pieces
// joined, and files that can't be read.
#include "crc32.h"

#include <filesystem>

#include "engine_fixture.h"

namespace {

// Bit by bit, independent of the table the unit uses.
std::uint32_t ReferenceCrc(const TBytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

class FileCrcTest : public EngineTest {};

TEST_F(FileCrcTest, CheckValueOfTheNineDigits) {
  WriteBytes(Path("digits.txt"), TextBytes("123456789"));
  EXPECT_EQ(FileCrc32(Path("digits.txt")), 0xCBF43926u);
}

TEST_F(FileCrcTest, UpdateNeitherStartsNorComplements) {
  const TBytes digits = TextBytes("123456789");
  EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, digits.data(), 9), 0xCBF43926u);
  // Fed in two pieces, the running value comes out the same.
  const std::uint32_t first = CrcUpdate(0xFFFFFFFFu, digits.data(), 4);
  EXPECT_EQ(~CrcUpdate(first, digits.data() + 4, 5), 0xCBF43926u);
}

// Two pieces' CRC-32 joined give that of the whole, wherever the cut, whatever the lengths
// (an empty piece on either side, pieces longer than 2^32 bits).
TEST_F(FileCrcTest, CombinedPiecesGiveTheCrcOfTheWhole) {
  const TBytes bytes = IncompressibleBytes(200000, 9);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                std::size_t{65536}, std::size_t{199999}, bytes.size()}) {
    const TBytes first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    const TBytes second(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    EXPECT_EQ(CrcCombine(ReferenceCrc(first), ReferenceCrc(second), second.size()),
              ReferenceCrc(bytes))
        << "cut at " << cut;
  }
  // A second piece of 2^29 zero bytes: its CRC-32 by the bit, then joined after "123456789".
  std::uint32_t zeros = 0xFFFFFFFFu;
  const TBytes block(1 << 20, 0);
  for (int i = 0; i < 512; ++i) zeros = CrcUpdate(zeros, block.data(), 1 << 20);
  std::uint32_t whole = CrcUpdate(0xFFFFFFFFu, TextBytes("123456789").data(), 9);
  for (int i = 0; i < 512; ++i) whole = CrcUpdate(whole, block.data(), 1 << 20);
  EXPECT_EQ(CrcCombine(0xCBF43926u, ~zeros, std::uint64_t{1} << 29), ~whole);
}

TEST_F(FileCrcTest, UpdateOfEveryShortLengthAndAlignmentMatchesTheBitwiseValue) {
  const TBytes bytes = IncompressibleBytes(80, 3);
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      const TBytes piece(bytes.begin() + start, bytes.begin() + start + length);
      EXPECT_EQ(~CrcUpdate(0xFFFFFFFFu, bytes.data() + start, static_cast<std::uint32_t>(length)),
                ReferenceCrc(piece))
          << start << "+" << length;
    }
}

TEST_F(FileCrcTest, SizesAroundTheReadBuffer) {
  for (std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 65536u, 100000u}) {
    const TBytes bytes = IncompressibleBytes(size, static_cast<std::uint32_t>(size) + 7);
    WriteBytes(Path("data.bin"), bytes);
    EXPECT_EQ(FileCrc32(Path("data.bin")), ReferenceCrc(bytes)) << size << " bytes";
  }
}

TEST_F(FileCrcTest, EmptyFileAnswersZero) {
  WriteBytes(Path("empty.bin"), {});
  EXPECT_EQ(FileCrc32(Path("empty.bin")), 0u);
}

TEST_F(FileCrcTest, NoFileAnswersZeroWithoutABox) {
  std::filesystem::create_directory(std::filesystem::path(Path("folder")));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FileCrc32(Path("missing.bin")), 0u);
  EXPECT_EQ(FileCrc32(Path("folder")), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

#ifdef _WIN32
TEST_F(FileCrcTest, FileHeldWithoutSharingShowsTheBoxAndAnswersZero) {
  WriteBytes(Path("held.bin"), TextBytes("123456789"));
  platform::File holder(Path("held.bin"), platform::Access::ReadWrite, platform::Share::None,
                        platform::Disposition::OpenExisting);
  // Without a window system the box returns at once.
  EXPECT_EQ(FileCrc32(Path("held.bin")), 0u);
}

TEST_F(FileCrcTest, FileHeldWithSharingIsRead) {
  WriteBytes(Path("shared.bin"), TextBytes("123456789"));
  platform::File holder(Path("shared.bin"), platform::Access::ReadWrite, platform::Share::ReadWrite,
                        platform::Disposition::OpenExisting);
  EXPECT_EQ(FileCrc32(Path("shared.bin")), 0xCBF43926u);
}
#else
TEST_F(FileCrcTest, UnreadableFileShowsTheBoxAndAnswersZero) {
  namespace fs = std::filesystem;
  WriteBytes(Path("locked.bin"), TextBytes("123456789"));
  fs::permissions(fs::path(Path("locked.bin")), fs::perms::none);
  try {
    platform::File probe(Path("locked.bin"), platform::Access::Read, platform::Share::ReadWrite,
                         platform::Disposition::OpenExisting);
    GTEST_SKIP() << "permissions do not bind this user";
  } catch (const TFailure&) {
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FileCrc32(Path("locked.bin")), 0u);
  const std::string box = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(box.find("Error: Error 'Cannot open file \""), std::string::npos) << box;
  EXPECT_NE(box.find("' on file processing '" + platform::Utf16ToAnsi(Path("locked.bin")) + "'"),
            std::string::npos)
      << box;
}
#endif

}  // namespace
