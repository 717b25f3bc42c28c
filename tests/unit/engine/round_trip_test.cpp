// Whole files through the real library: CreateArchive, then the block stream cut out of
// the archive and unpacked, must give the same bytes and CRC-32.
#include "blocks.h"
#include "crc32.h"
#include "engine_fixture.h"
#include "metadata.h"
#include "settings.h"
#include "writer.h"

namespace {

// Packs source bytes, unpacks the resulting block stream and compares the output with what went
// in. The parameterized cases go through a whole archive: CutOutStream reads its front into info_
// and saves the rest as a stream file, and the test then checks size and CRC-32 against that same
// info_. The other tests pack straight to a stream, to change the settings or the data between
// packing and unpacking.
class RoundTripTest : public EngineTest {
 protected:
  // The archive's block stream, as extraction copies it out.
  void CutOutStream(const std::u16string& archive, const std::u16string& stream) {
    // Has to come first: it fills in metadata_length, which says where the stream begins.
    ReadArchiveFront(archive, info_);
    const TBytes bytes = ReadBytes(archive);
    // The stream starts behind 10 fixed bytes and the metadata text, so with 200 bytes of text it
    // would start at offset 210.
    WriteBytes(stream, TBytes(bytes.begin() + 10 + info_.metadata_length, bytes.end()));
  }
};

struct TRoundTripCase {
  const char* title;
  TBytes bytes;
};

class RoundTrip : public RoundTripTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(RoundTrip, GivesTheSameBytesAndCrc) {
  const TBytes& bytes = GetParam().bytes;
  WriteBytes(Path("source.bin"), bytes);
  CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job());
  CutOutStream(Path("a.apl"), Path("stream.tmp"));
  EXPECT_EQ(info_.size, static_cast<std::int32_t>(bytes.size()));
  // Rounds up to whole 65536-byte blocks: 65536 bytes give 1, 65537 give 2 and 200000 give 4. An
  // empty source still has one block, which the formula alone would count as 0.
  const std::size_t blocks = bytes.empty() ? 1 : (bytes.size() + 65535) / 65536;
  EXPECT_EQ(BlockLengths(ReadBytes(Path("stream.tmp"))).size(), blocks);

  UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), static_cast<std::int32_t>(bytes.size()),
                     Progress(), Path("out.bin"));
  EXPECT_EQ(ReadBytes(Path("out.bin")), bytes);
  EXPECT_EQ(FileCrc(Path("out.bin")), info_.crc32);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    ::testing::Values(TRoundTripCase{"Empty", {}}, TRoundTripCase{"OneByte", {0x5A}},
                      TRoundTripCase{"OneUnderABlock", IncompressibleBytes(65535, 11)},
                      TRoundTripCase{"OneBlock", RepetitiveBytes(65536)},
                      TRoundTripCase{"OneOverABlock", IncompressibleBytes(65537, 12)},
                      TRoundTripCase{"Incompressible", IncompressibleBytes(200000, 13)},
                      TRoundTripCase{"Repetitive", RepetitiveBytes(300000)},
                      TRoundTripCase{"Zeros", TBytes(150000, 0)}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(RoundTripTest, StreamOfLargeBlocksUnpacksAtTheDefaultSize) {
  ConfigureBlockSize(u"1048576");
  TBytes bytes = RepetitiveBytes(1500000);
  const TBytes noise = IncompressibleBytes(300000, 21);
  // The noise covers bytes 600000 to 899999, all within the first block of 1048576, so that block
  // mixes both kinds of data. The second block holds the remaining 451424 bytes.
  std::copy(noise.begin(), noise.end(), bytes.begin() + 600000);
  WriteBytes(Path("source.bin"), bytes);
  PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
  EXPECT_EQ(BlockLengths(ReadBytes(Path("stream.tmp"))).size(), 2u);

  // Another block size in effect, and no configuration file: the stream alone says how
  // it unpacks.
  ResetSettings();
  SetConfigFolder(scratch_ + u"elsewhere" + platform::kPathDelimiter);
  UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), static_cast<std::int32_t>(bytes.size()),
                     Progress(), Path("out.bin"));
  EXPECT_EQ(ReadBytes(Path("out.bin")), bytes);
}

TEST_F(RoundTripTest, DamagedBlockDataFailsAsBadData) {
  WriteBytes(Path("source.bin"), RepetitiveBytes(5000));
  PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
  TBytes stream = ReadBytes(Path("stream.tmp"));
  ASSERT_GT(stream.size(), 40u);
  // Changes byte 33, which the size check above guarantees is there. XOR with a nonzero mask
  // changes the byte whatever its value was.
  stream[4 + 24 + 5] ^= 0x55;  // inside the packed data, behind the header
  WriteBytes(Path("stream.tmp"), stream);
  const auto [kind, message] = FailureOf([&] {
    UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), 5000, Progress(), Path("out.bin"));
  });
  EXPECT_EQ(kind, KindOf(TFailureKind::BadData)) << message;
}

}  // namespace
