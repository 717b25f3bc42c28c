// The block codec through the fake library, whose blocks show their chunks plainly:
// slicing at the block size, the stream layout, progress texts and counts.
#include "blocks.h"

#include <numeric>
#include <utility>
#include <vector>

#include "aPLib.h"
#include "engine_fixture.h"
#include "settings.h"

namespace {

// Fixture for packing a file into a stream and unpacking it again with the fake library. The
// progress reports made on the way collect in Reports().
class BlocksTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseFakeLibrary();
  }

  // Packs `size` bytes with the given block size and answers the stream.
  TBytes PackedStream(std::size_t size, const std::u16string& block_size) {
    // The block size has to be configured before the packing starts. The source bytes depend only
    // on the size and the seed 3, so a test can generate them again to compare.
    ConfigureBlockSize(block_size);
    WriteBytes(Path("source.bin"), IncompressibleBytes(size, 3));
    PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
    return ReadBytes(Path("stream.tmp"));
  }

  // Packing counts source bytes and unpacking counts stream bytes, so the sum must equal the size
  // of whichever file was read. It is kept in 64 bits because the counts are 32-bit values.
  static std::int64_t CountSum(const std::vector<TProgressReport>& reports) {
    std::int64_t sum = 0;
    for (const auto& report : reports) sum += report.count;
    return sum;
  }
};

// A source size, and the unpacked length of each block it must be cut into at a block size of
// 1000.
struct TSliceCase {
  std::size_t size;
  std::vector<std::uint32_t> chunks;
};

class BlockSlicing : public BlocksTest, public ::testing::WithParamInterface<TSliceCase> {};

// A size of 3000 gives exactly three blocks and 3001 a fourth of one byte. An empty source is the
// exception to the rule against empty blocks: it still gives one, of length 0, with its own
// report.
TEST_P(BlockSlicing, OneBlockPerBlockSizeAndNoEmptyTail) {
  const TBytes stream = PackedStream(GetParam().size, u"1000");
  EXPECT_EQ(FakeChunkSizes(stream), GetParam().chunks);
  EXPECT_EQ(CountSum(Reports()), static_cast<std::int64_t>(GetParam().size));
  EXPECT_EQ(Reports().size(), GetParam().chunks.size());
}

INSTANTIATE_TEST_SUITE_P(Table, BlockSlicing,
                         ::testing::Values(TSliceCase{0, {0}}, TSliceCase{1, {1}},
                                           TSliceCase{999, {999}}, TSliceCase{1000, {1000}},
                                           TSliceCase{1001, {1000, 1}},
                                           TSliceCase{3000, {1000, 1000, 1000}},
                                           TSliceCase{3001, {1000, 1000, 1000, 1}}));

// The configured size is larger than kMaxBlockLength, so the packer must cut at the limit: a
// source one byte longer gives a full block and a block of 1. The limit applies to the packing
// only, and the setting in the file keeps its value.
TEST_F(BlocksTest, ABlockSizeBeyondTheLibrarysLimitPacksWithTheLimitAndStaysAsWritten) {
  UseFakeLibrary().mode = TFakeMode::HeaderOnly;
  ConfigureBlockSize(u"536870912");
  {
    // Sparse: one byte more than the largest block, with no disk space spent on it.
    platform::File source(Path("sparse.bin"), platform::Access::ReadWrite, platform::Share::None,
                          platform::Disposition::CreateAlways);
    // The limit is widened first so that the addition is done in 64 bits.
    source.SetSize(std::int64_t{kMaxBlockLength} + 1);
  }
  // The scope above has closed the source by now. It was opened without sharing, so an open handle
  // could keep the packer from reading it.
  PackFileToStream(Path("sparse.bin"), Path("stream.tmp"), Job());
  EXPECT_EQ(FakeChunkSizes(ReadBytes(Path("stream.tmp"))),
            (std::vector<std::uint32_t>{kMaxBlockLength, 1}));
  EXPECT_EQ(platform::IniRead(scratch_ + kConfigFileName, u"packer_options", u"block_size"),
            std::optional<std::u16string>(u"536870912"));
}

// With blocks of 4, "abcdef" splits into "abcd" and "ef", packed as 4 + 24 = 28 and 2 + 24 = 26
// bytes. Each block follows a 4-byte little-endian length that does not count itself, so the first
// data lies at 4 + 24 = 28 and the second length at 4 + 28 = 32.
TEST_F(BlocksTest, EachBlockIsItsLengthThenThePackedBytes) {
  ConfigureBlockSize(u"4");
  WriteBytes(Path("source.bin"), TextBytes("abcdef"));
  PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
  const TBytes stream = ReadBytes(Path("stream.tmp"));
  ASSERT_EQ(stream.size(), 4 + 28 + 4 + 26u);
  EXPECT_EQ(TBytes(stream.begin(), stream.begin() + 4), (TBytes{28, 0, 0, 0}));
  EXPECT_EQ(TBytes(stream.begin() + 28, stream.begin() + 32), TextBytes("abcd"));
  EXPECT_EQ(TBytes(stream.begin() + 32, stream.begin() + 36), (TBytes{26, 0, 0, 0}));
  EXPECT_EQ(TBytes(stream.end() - 2, stream.end()), TextBytes("ef"));
}

// One report per block: the file name, the packed size over the block's in percent with
// the locale's separator, and the block's length. The fake adds a 24-byte header.
struct TPackReportCase {
  const char* title;
  std::size_t size;
  std::vector<std::pair<const char*, std::int32_t>> reports;  // "%" stands for the separator
};

class PackingProgress : public BlocksTest, public ::testing::WithParamInterface<TPackReportCase> {};

TEST_P(PackingProgress, ShowsNameAndPercentagePerBlock) {
  const std::string sep = platform::Utf16ToAnsi(std::u16string(1, platform::DecimalSeparator()));
  ConfigureBlockSize(u"1000");
  WriteBytes(Path("report me.bin"), IncompressibleBytes(GetParam().size, 9));
  PackFileToStream(Path("report me.bin"), Path("stream.tmp"), Job());
  ASSERT_EQ(Reports().size(), GetParam().reports.size());
  for (std::size_t i = 0; i < Reports().size(); ++i) {
    std::string text = GetParam().reports[i].first;
    // The placeholder is replaced before the closing " %" is added, so the search can only find
    // the one that stands for the separator.
    text.replace(text.find('%'), 1, sep);
    EXPECT_EQ(Reports()[i].text, "report me.bin - " + text + " %") << i;
    EXPECT_EQ(Reports()[i].count, GetParam().reports[i].second) << i;
  }
}

// 1024 / 1000 is 102.40 % and 1000 / 976 is 102.459 %, which is rounded to 102.46 and not cut off.
INSTANTIATE_TEST_SUITE_P(Table, PackingProgress,
                         ::testing::Values(
                             // 1024 of 1000 bytes, then 1000 of 976 bytes.
                             TPackReportCase{
                                 "TwoBlocks", 1976, {{"102%40", 1000}, {"102%46", 976}}},
                             // An empty file is one empty block, which has no ratio.
                             TPackReportCase{"EmptySource", 0, {{"0%00", 0}}}),
                         [](const auto& info) { return std::string(info.param.title); });

// The 2500 bytes make packed blocks of 1024, 1024 and 524 bytes, each after a 4-byte length, so
// the counts are 1028, 1028 and 528 and add up to the stream's 2584 bytes, not to the 2500
// unpacked ones.
TEST_F(BlocksTest, UnpackingProgressShowsTheTargetAndStreamCounts) {
  const TBytes stream = PackedStream(2500, u"1000");
  // Packing has filled the list with its own reports, which would spoil the counts below.
  Reports().clear();
  UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), 2500, Progress(), Path("out.bin"));
  ASSERT_EQ(Reports().size(), 3u);
  for (const auto& report : Reports())
    EXPECT_EQ(report.text, platform::Utf16ToAnsi(Path("out.bin")));
  EXPECT_EQ(Reports()[0].count, 4 + 1024);
  EXPECT_EQ(CountSum(Reports()), static_cast<std::int64_t>(stream.size()));
  EXPECT_EQ(ReadBytes(Path("out.bin")), IncompressibleBytes(2500, 3));
}

// The failure must reach the caller with the partly made stream still on disk, as deleting it is
// the caller's part. No report appears, because the block that failed was the first.
TEST_F(BlocksTest, FailingBlockStopsPackingAndLeavesTheTargetToTheCaller) {
  UseFakeLibrary().mode = TFakeMode::PackFails;
  WriteBytes(Path("source.bin"), IncompressibleBytes(2500, 3));
  const auto [kind, message] =
      FailureOf([&] { PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job()); });
  EXPECT_EQ(message, "Compression error");
  EXPECT_TRUE(platform::FileExists(Path("stream.tmp")));
  EXPECT_TRUE(Reports().empty());
}

// Writes that come up short, as on a full disk.
long long ShortWrites(platform::IoKind kind, const std::u16string&, std::size_t asked, void*) {
  // A write of 4 bytes is cut to 2, but one of a single byte goes through, since half of it would
  // be 0. Other kinds of access get all they asked for.
  return kind == platform::IoKind::Write && asked > 1 ? static_cast<long long>(asked / 2)
                                                      : static_cast<long long>(asked);
}

TEST_F(BlocksTest, ShortWriteIsAWriteFailure) {
  ConfigureBlockSize(u"1000");
  WriteBytes(Path("source.bin"), IncompressibleBytes(2500, 3));
  // The hook is set only after the configuration and the source are written, as it would cut those
  // writes short too.
  platform::SetIoFaultHook(&ShortWrites, nullptr);
  EXPECT_EQ(
      FailureOf([&] { PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job()); }).first,
      KindOf(TFailureKind::Write));
}

}  // namespace
