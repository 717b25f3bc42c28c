// Archives whose numbers lie: a block that claims more bytes than the entry has, and a SIZE
// that the blocks don't give. Both are damaged data, found before anything large is taken.
#include <bit>

#include "host_support.h"

namespace host {
namespace {

using namespace std::string_literals;

// Writes a raw aPLib stream: tag bytes reserved where their first bit is needed, data bytes
// in between.
class TStreamWriter {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void Bit(bool bit) {
    if (bits_left_ == 0) {
      tag_at_ = bytes_.size();
      bytes_.push_back('\0');
      bits_left_ = 8;
    }
    --bits_left_;
    if (bit) bytes_[tag_at_] = static_cast<char>(bytes_[tag_at_] | (1 << bits_left_));
  }
  // Each bit below the leading one, then whether another follows.
  void Gamma(std::uint32_t value) {
    for (int i = std::bit_width(value) - 2; i >= 0; --i) {
      Bit(((value >> i) & 1) != 0);
      Bit(i > 0);
    }
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t tag_at_ = 0;
  int bits_left_ = 0;
};

// The letter 'A', then one match at offset 1 repeating it up to `length` bytes, then the end.
std::string OneMatchStream(std::uint32_t length) {
  TStreamWriter writer;
  writer.Byte('A');
  writer.Bit(true);  // a match
  writer.Bit(false);
  writer.Gamma(3);               // offset's high part 0
  writer.Byte(1);                // offset 1
  writer.Gamma(length - 1 - 2);  // offsets below 128 add 2 to the length
  writer.Bit(true);              // the end: a short match with offset 0
  writer.Bit(true);
  writer.Bit(false);
  writer.Byte(0);
  return writer.Bytes();
}

// A safe block around a raw stream, with the header's claims as given.
std::string SafeBlock(const std::string& raw, std::uint32_t orig_size, std::uint32_t orig_crc) {
  return "AP32"s + Le32(24) + Le32(static_cast<std::uint32_t>(raw.size())) + Le32(Crc32(raw)) +
         Le32(orig_size) + Le32(orig_crc) + raw;
}

std::string StreamOf(const std::string& block) {
  return Le32(static_cast<std::uint32_t>(block.size())) + block;
}

class Claims : public HostTest {
 protected:
  // An archive of one crafted block: SIZE says `size`, the block claims `claim`.
  fs::path Crafted(std::int32_t size, std::uint32_t claim, std::uint32_t orig_crc = 0) {
    const std::string stream = StreamOf(SafeBlock(OneMatchStream(claim), claim, orig_crc));
    const std::string text =
        Items({Item("NAME", "a.txt"), Item("CRC", Number(orig_crc)),
               Item("SIZE", Number(static_cast<std::uint32_t>(size))),
               Item("CSIZE", Number(static_cast<std::uint32_t>(stream.size())))});
    WriteFile(At("crafted.apl"), JoinArchive(text, stream));
    return At("crafted.apl");
  }
};

TEST_F(Claims, TheCraftedStreamUnpacksWhenItsClaimFitsTheEntry) {
  const std::string data(1000, 'A');
  const fs::path archive = Crafted(1000, 1000, Crc32(data));
  EXPECT_EQ(TestArchive(archive), 0);
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data);
}

struct TClaim {
  const char* label;
  std::int32_t size;
  std::uint32_t claim;
};

class OverClaims : public Claims, public ::testing::WithParamInterface<TClaim> {};

// One match that would fill gigabytes: refused from its header, so under a memory limit the
// answer is still damaged data, not a lack of memory.
TEST_P(OverClaims, AnswerBadDataWithoutTakingTheMemory) {
  const fs::path archive = Crafted(GetParam().size, GetParam().claim);
  {
    std::optional<TMemoryLimit> limit;
    if (TMemoryLimit::Supported()) limit.emplace(512u << 20);
    EXPECT_EQ(TestArchive(archive), E_BAD_DATA);
    EXPECT_EQ(ExtractTo(archive, At("out.txt")), E_BAD_DATA);
  }
  EXPECT_FALSE(fs::exists(At("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverClaims,
    ::testing::Values(TClaim{"ThreeGiBForAHundredBytes", 100, 0xC0000000u},
                      TClaim{"OneByteMoreThanTheEntry", 1000, 1001},
                      TClaim{"ThreeGiBForTheLargestEntry", 0x7FFFFFFF, 0xC0000000u},
                      TClaim{"TwoGiBForTheLargestEntry", 0x7FFFFFFF, 0x80000000u}),
    [](const auto& info) { return std::string(info.param.label); });

// Our packer puts at most 256 MiB in a block; another writer's archive may hold larger
// ones, and they read as any other. It runs only as its own ctest entry
// (host_tests_large_block, Linux only): it packs to a few KiB but unpacks to 256 MiB.
TEST_F(Claims, DISABLED_ABlockOfMoreThan256MiBUnpacksWhenSizeAgrees) {
  constexpr std::uint32_t kLength = (1u << 28) + 1;
  const std::uint32_t crc = Crc32(std::string(kLength, 'A'));
  const fs::path archive = Crafted(static_cast<std::int32_t>(kLength), kLength, crc);
  EXPECT_LT(fs::file_size(archive), 4096u);
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), 0);  // the CRC-32 of what it wrote matched
  EXPECT_EQ(fs::file_size(At("out.txt")), kLength);
}

TEST_F(Claims, AHeaderAloneClaimingAlmost4GiBAnswersBadData) {
  const std::string sound = ReadFile(PackedArchive(MakeData(kBlockSize + 17, TData::Random)));
  const std::string block =
      "AP32"s + Le32(24) + Le32(16) + Le32(0) + Le32(0xFFFFFFF0u) + Le32(0) + std::string(16, 'x');
  WriteFile(At("greedy.apl"), JoinArchive(SplitArchive(sound).text, StreamOf(block)));
  std::optional<TMemoryLimit> limit;
  if (TMemoryLimit::Supported()) limit.emplace(512u << 20);
  EXPECT_EQ(TestArchive(At("greedy.apl")), E_BAD_DATA);
  EXPECT_EQ(ExtractTo(At("greedy.apl"), At("out.txt")), E_BAD_DATA);
  EXPECT_FALSE(fs::exists(At("out.txt")));
}

// A SIZE that differs from what the blocks give fails testing and extraction as the CRC
// does, while the listing shows what the archive says.
class SizeMismatch : public HandMade, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SizeMismatch, AnswersBadDataAndLeavesNoResult) {
  const std::int32_t size = GetParam();
  const fs::path archive = Write(Items({Item("NAME", "a.txt"), Item("CRC", Number(Crc32(data_))),
                                        Item("SIZE", Number(static_cast<std::uint32_t>(size)))}));
  EXPECT_EQ(List(archive).UnpSize, size);
  EXPECT_EQ(TestArchive(archive), E_BAD_DATA);
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), E_BAD_DATA);
  EXPECT_FALSE(fs::exists(At("out.txt")));
}

// The entry holds 5000 bytes: one byte of SIZE's value flipped either way, one off, none,
// and -1.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeMismatch,
                         ::testing::Values(5000 ^ 0x100, 5000 ^ 0x10000, 4999, 5001, 0, -1),
                         [](const auto& info) {
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Size" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace host
