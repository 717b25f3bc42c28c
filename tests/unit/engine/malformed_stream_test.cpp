// Damaged block streams stop with a failure: no read past a buffer, no endless loop, no
// buffer for a size the entry does not have.
#include "aPLib.h"
#include "blocks.h"
#include "engine_fixture.h"

namespace {

// Four bytes, lowest first: 27 becomes 1B 00 00 00. Going through the unsigned type gives -1 as FF
// FF FF FF.
TBytes Length(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

TBytes Joined(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One well-formed block of the fake library holding "abc".
TBytes FakeBlock() {
  // The length 27 counts the 24-byte header and 3 data bytes but not its own 4 bytes, so the whole
  // block takes 31. The header is the tag, the size 3 and 16 zeros of padding.
  return Joined({Length(27), TextBytes("FAKE"), Length(3), TBytes(16, 0), TextBytes("abc")});
}

// A block of the fake library whose header claims `claim` bytes over the data "abc".
TBytes ClaimingBlock(std::uint32_t claim) {
  return Joined({Length(27), TextBytes("FAKE"), Length(static_cast<std::int32_t>(claim)),
                 TBytes(16, 0), TextBytes("abc")});
}

struct TMalformedCase {
  const char* title;
  TBytes stream;
  TFakeMode mode;
  std::int32_t entry_size = 3;  // what the archive's SIZE says
};

class MalformedStream : public EngineTest, public ::testing::WithParamInterface<TMalformedCase> {};

TEST_P(MalformedStream, FailsAsBadData) {
  UseFakeLibrary().mode = GetParam().mode;
  WriteBytes(Path("stream.tmp"), GetParam().stream);
  const auto [kind, message] = FailureOf([&] {
    UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), GetParam().entry_size, Progress(),
                       Path("out.bin"));
  });
  EXPECT_EQ(kind, KindOf(TFailureKind::BadData)) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedStream,
    ::testing::Values(
        TMalformedCase{"Empty", {}, TFakeMode::Store},
        TMalformedCase{"PartOfALength", {27, 0}, TFakeMode::Store},
        TMalformedCase{"ZeroLength", Joined({Length(0), TBytes(30, 0)}), TFakeMode::Store},
        TMalformedCase{"NegativeLength", Joined({Length(-1), TBytes(30, 0)}), TFakeMode::Store},
        TMalformedCase{"BelowTheHeader", Joined({Length(23), TBytes(23, 0)}), TFakeMode::Store},
        TMalformedCase{"BeyondTheStream", Joined({Length(1000), FakeBlock()}), TFakeMode::Store},
        TMalformedCase{"LargestLength", Joined({Length(0x7FFFFFFF), FakeBlock()}),
                       TFakeMode::Store},
        TMalformedCase{"StrayBytesBehind", Joined({FakeBlock(), TBytes{1, 2}}), TFakeMode::Store},
        TMalformedCase{"SecondBlockCut", Joined({FakeBlock(), Length(27), TBytes(10, 0)}),
                       TFakeMode::Store},
        TMalformedCase{"NotABlock", Joined({Length(24), TBytes(24, 'x')}), TFakeMode::Store},
        TMalformedCase{"UnpacksToMoreThanItSays", FakeBlock(), TFakeMode::DepackOverruns},
        TMalformedCase{"DamagedData", FakeBlock(), TFakeMode::DepackFails},
        TMalformedCase{"EntryIsShorter", FakeBlock(), TFakeMode::Store, 2},
        TMalformedCase{"EntryIsLonger", FakeBlock(), TFakeMode::Store, 4},
        TMalformedCase{"EntryIsLongerByABlock", FakeBlock(), TFakeMode::Store, 6},
        TMalformedCase{"EntryIsEmpty", FakeBlock(), TFakeMode::Store, 0},
        TMalformedCase{"EntryIsNegative", FakeBlock(), TFakeMode::Store, -3},
        TMalformedCase{"SecondBlockBeyondTheEntry", Joined({FakeBlock(), FakeBlock()}),
                       TFakeMode::Store, 5}),
    [](const auto& info) { return std::string(info.param.title); });

// Guards the table above: if FakeBlock were itself malformed, the rows built on it would fail for
// the wrong reason and still pass.
TEST(MalformedStreamBlock, FakeBlockIsWellFormed) {
  EXPECT_EQ(BlockLengths(FakeBlock()), std::vector<std::int32_t>{27});
}

class WellFormedStream : public EngineTest {};

TEST_F(WellFormedStream, UnpacksThroughTheFake) {
  UseFakeLibrary();
  WriteBytes(Path("stream.tmp"), Joined({FakeBlock(), FakeBlock()}));
  UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), 6, Progress(), Path("out.bin"));
  EXPECT_EQ(ReadBytes(Path("out.bin")), TextBytes("abcabc"));
}

// A claim beyond what the entry has left is refused from the header alone: the library is
// never asked to unpack, so no buffer is taken for it.
struct TClaimCase {
  const char* title;
  std::uint32_t claim;
  std::int32_t entry_size;
};

class OverClaimingBlock : public EngineTest, public ::testing::WithParamInterface<TClaimCase> {};

TEST_P(OverClaimingBlock, FailsAsBadDataBeforeUnpacking) {
  TFakeControl& fake = UseFakeLibrary();
  WriteBytes(Path("stream.tmp"), ClaimingBlock(GetParam().claim));
  const auto [kind, message] = FailureOf([&] {
    UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), GetParam().entry_size, Progress(),
                       Path("out.bin"));
  });
  EXPECT_EQ(kind, KindOf(TFailureKind::BadData)) << message;
  EXPECT_GE(fake.get_orig_size_calls, 1u);
  EXPECT_EQ(fake.depack_calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, OverClaimingBlock,
                         ::testing::Values(TClaimCase{"OneMoreThanTheEntry", 4, 3},
                                           TClaimCase{"FourGiBForAHundredBytes", 0xFFFFFFF0u, 100},
                                           TClaimCase{"TwoGiBForTheLargestEntry", 0x80000000u,
                                                      0x7FFFFFFF},
                                           TClaimCase{"AnythingForANegativeEntry", 1, -1}),
                         [](const auto& info) { return std::string(info.param.title); });

// Our packer makes blocks of at most kMaxBlockLength bytes, another writer larger ones: a
// claim beyond it that the entry has room for goes to the library (here it fails there, as
// the fake's block holds 3 bytes).
TEST_F(WellFormedStream, AClaimBeyondOurLargestBlockIsUnpackedWhenTheEntryHasRoom) {
  TFakeControl& fake = UseFakeLibrary();
  WriteBytes(Path("stream.tmp"), ClaimingBlock(kMaxBlockLength + 1));
  const auto failure = FailureOf([&] {
    UnpackStreamToFile(Path("stream.tmp"), Path("out.bin"), 0x7FFFFFFF, Progress(),
                       Path("out.bin"));
  });
  EXPECT_EQ(failure.second, "Decompression error");
  EXPECT_EQ(fake.depack_calls, 1u);
}

}  // namespace
