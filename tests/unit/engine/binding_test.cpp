// The compression library binding: loading, its failure table through a fake library
// that answers the error value, and zero sizes.
#include <cstring>
#include <memory>

#include "aPLib.h"
#include "crc32.h"
#include "engine_fixture.h"
#include "module_start.h"

namespace {

// Fixture for the tests that drive TaPLib through the fake library. A codec built from PluginDir
// reports what it did through its length, destination and failures, and `fake_` shows the same
// call from the library's side.
class BindingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The control block is kept by pointer so that a test can switch the fake's mode between two
    // calls on one codec and read the counters afterwards.
    fake_ = &UseFakeLibrary();
  }

  // Packs `input` with a fresh object and keeps the block.
  TBytes PackedBlock(const TBytes& input) {
    // The length is both input and output: it holds the input size before Pack and the packed size
    // after it. The block is copied out because the codec, which holds the destination buffer,
    // ends with this function.
    TaPLib codec(PluginDir);
    codec.SetSource(input.data());
    codec.SetLength(static_cast<std::uint32_t>(input.size()));
    codec.Pack();
    return TBytes(codec.Destination(), codec.Destination() + codec.Length());
  }

  TFakeControl* fake_ = nullptr;
};

// One object does a full round trip. For the 14 input bytes the packed length is 14 plus the
// fake's header, and unpacking brings the length back to 14.
TEST_F(BindingTest, PacksAndUnpacksABlock) {
  const TBytes input = TextBytes("block of bytes");
  TaPLib codec(PluginDir);
  codec.SetSource(input.data());
  codec.SetLength(static_cast<std::uint32_t>(input.size()));
  codec.Pack();  // with no callback set, packing goes on
  EXPECT_EQ(codec.Length(), input.size() + kFakeHeaderSize);
  EXPECT_EQ(fake_->callback_answer, 1u);
  EXPECT_EQ(fake_->last_cbparam, nullptr);
  // DePack puts its own output behind Destination, so the packed block is copied first; the source
  // must not be the buffer that the call replaces.
  const TBytes block(codec.Destination(), codec.Destination() + codec.Length());

  codec.SetSource(block.data());
  codec.SetLength(static_cast<std::uint32_t>(block.size()));
  codec.DePack();
  EXPECT_EQ(TBytes(codec.Destination(), codec.Destination() + codec.Length()), input);
  EXPECT_EQ(input, TextBytes("block of bytes"));  // the caller's block is left alone
}

// Empty input still makes a block, of the header alone. Unpacking that block gives length 0 but a
// non-null destination, so a caller can form an empty range from it without a special case.
TEST_F(BindingTest, ZeroSizesAreServedWithABuffer) {
  const TBytes block = PackedBlock({});  // the fake asks for no work memory either
  EXPECT_EQ(block.size(), kFakeHeaderSize);
  EXPECT_NE(fake_->last_workmem, nullptr);
  TaPLib codec(PluginDir);
  codec.SetSource(block.data());
  codec.SetLength(static_cast<std::uint32_t>(block.size()));
  codec.DePack();
  EXPECT_EQ(codec.Length(), 0u);
  EXPECT_NE(codec.Destination(), nullptr);
}

// A failed Pack leaves the error value in the length and keeps the destination buffer. The same
// object can pack again once the length is set anew.
TEST_F(BindingTest, CompressionErrorKeepsTheBuffersAndTheObjectUsable) {
  fake_->mode = TFakeMode::PackFails;
  const TBytes input = TextBytes("abc");
  TaPLib codec(PluginDir);
  codec.SetSource(input.data());
  codec.SetLength(3);
  const auto [kind, message] = FailureOf([&] { codec.Pack(); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported));
  EXPECT_EQ(message, "Compression error");
  EXPECT_EQ(codec.Length(), APLIB_ERROR);
  EXPECT_NE(codec.Destination(), nullptr);

  fake_->mode = TFakeMode::Store;
  // The length now holds APLIB_ERROR and has to be set before the next call. The source pointer is
  // still the one given before the failure.
  codec.SetLength(3);
  codec.Pack();
  EXPECT_EQ(codec.Length(), 3 + kFakeHeaderSize);
}

// One way for DePack to fail, with the state the codec must be left in. The two flags and the call
// count tell a block refused up front from one that failed inside the library.
struct TDePackCase {
  const char* title;
  TFakeMode mode;
  std::size_t block_size;  // 0: the whole packed block
  const char* message;
  // Whether Destination is non-null afterwards, which means that the output buffer had already
  // been taken when the failure came.
  bool destination_kept;
  // When false, the length must still be the one the test set.
  bool length_is_error;
  std::uint32_t depack_calls;
};

class BindingDePackFailure : public BindingTest,
                             public ::testing::WithParamInterface<TDePackCase> {};

// The block is packed before the fake's mode is switched, so the mode under test acts on the
// unpacking alone. The failure kind is BadData in each row, and only the message tells the causes
// apart.
TEST_P(BindingDePackFailure, FollowsTheTable) {
  const TDePackCase& c = GetParam();
  const TBytes block = PackedBlock(TextBytes("some bytes to unpack"));
  fake_->mode = c.mode;
  const auto length = static_cast<std::uint32_t>(c.block_size == 0 ? block.size() : c.block_size);
  TaPLib codec(PluginDir);
  codec.SetSource(block.data());
  codec.SetLength(length);
  const auto [kind, message] = FailureOf([&] { codec.DePack(); });
  EXPECT_EQ(kind, KindOf(TFailureKind::BadData));
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(codec.Destination() != nullptr, c.destination_kept);
  EXPECT_EQ(codec.Length(), c.length_is_error ? APLIB_ERROR : length);
  EXPECT_EQ(fake_->depack_calls, c.depack_calls);
}

// The first two rows are refused before the library's depacker is called: no buffer, the length
// untouched, no call counted. The last two get as far as one call, so the buffer stays and the
// length becomes the error value.
INSTANTIATE_TEST_SUITE_P(
    Table, BindingDePackFailure,
    ::testing::Values(TDePackCase{"NoHeader", TFakeMode::NoHeader, 0,
                                  "File is not packed with aPLib", false, false, 0},
                      TDePackCase{"ShorterThanAHeader", TFakeMode::Store, kFakeHeaderSize - 1,
                                  "File is not packed with aPLib", false, false, 0},
                      TDePackCase{"DepackFails", TFakeMode::DepackFails, 0, "Decompression error",
                                  true, true, 1},
                      TDePackCase{"MoreThanItSays", TFakeMode::DepackOverruns, 0,
                                  "Decompression error", true, true, 1}),
    [](const auto& info) { return std::string(info.param.title); });

// One byte less than a header must be refused on its length alone. The zero count shows that the
// library was not even asked for the original size, which it would have to read from an incomplete
// header.
TEST_F(BindingTest, ShortBlockNeverReachesTheLibrary) {
  const TBytes block = PackedBlock(TextBytes("x"));
  TaPLib codec(PluginDir);
  codec.SetSource(block.data());
  codec.SetLength(kFakeHeaderSize - 1);
  EXPECT_NE(FailureOf([&] { codec.DePack(); }).first, -1);
  EXPECT_EQ(fake_->get_orig_size_calls, 0u);
}

// The second input is longer, 14 bytes against 5, so its block does not fit in a buffer sized for
// the first. Both the new length and the new bytes are checked, as stale output could match in one
// of them.
TEST_F(BindingTest, OutputOfThePreviousCallIsReplaced) {
  const TBytes first = TextBytes("first"), second = TextBytes("second, longer");
  TaPLib codec(PluginDir);
  codec.SetSource(first.data());
  codec.SetLength(5);
  codec.Pack();
  codec.SetSource(second.data());
  codec.SetLength(static_cast<std::uint32_t>(second.size()));
  codec.Pack();
  EXPECT_EQ(codec.Length(), second.size() + kFakeHeaderSize);
  EXPECT_EQ(std::memcmp(codec.Destination() + kFakeHeaderSize, second.data(), second.size()), 0);
}

// A file's blocks are never larger than its first: one object packs them all with the
// work memory and output buffer it took for the first.
TEST_F(BindingTest, PackingKeepsItsWorkMemoryAndOutputBufferFromBlockToBlock) {
  const TBytes first = TextBytes("the first and largest block"), second = TextBytes("second");
  // A size other than zero makes the fake ask for real work memory, so there is a buffer whose
  // reuse can be observed.
  fake_->workmem_answer = 4096;
  TaPLib codec(PluginDir);
  codec.SetSource(first.data());
  codec.SetLength(static_cast<std::uint32_t>(first.size()));
  codec.Pack();
  const void* workmem = fake_->last_workmem;
  const std::uint8_t* output = codec.Destination();
  for (int block = 0; block < 3; ++block) {
    codec.SetSource(second.data());
    codec.SetLength(static_cast<std::uint32_t>(second.size()));
    codec.Pack();
    EXPECT_EQ(fake_->last_workmem, workmem) << "block " << block;
    // An equal address alone proves little, since an allocator may hand out a freed block again at
    // the same place. The fake's own flag is therefore checked too.
    EXPECT_TRUE(fake_->workmem_kept) << "block " << block;
    EXPECT_EQ(codec.Destination(), output) << "block " << block;
    EXPECT_EQ(std::memcmp(codec.Destination() + kFakeHeaderSize, second.data(), second.size()), 0);
  }
}

TEST_F(BindingTest, ASwappedOutBlockStaysWhileTheNextIsPacked) {
  const TBytes first = TextBytes("first"), second = TextBytes("second, longer than the first");
  TaPLib codec(PluginDir);
  codec.SetSource(first.data());
  codec.SetLength(static_cast<std::uint32_t>(first.size()));
  codec.Pack();
  // The buffer starts empty. The swap moves the packed block into it and leaves the codec with the
  // empty one, so the next Pack has to take new memory instead of writing over the kept block.
  TaPLib::TBuffer kept;
  codec.SwapDestination(kept);
  ASSERT_NE(kept.Data(), nullptr);
  codec.SetSource(second.data());
  codec.SetLength(static_cast<std::uint32_t>(second.size()));
  codec.Pack();  // into a buffer of its own again
  EXPECT_NE(codec.Destination(), kept.Data());
  EXPECT_EQ(std::memcmp(kept.Data() + kFakeHeaderSize, first.data(), first.size()), 0);
  EXPECT_EQ(std::memcmp(codec.Destination() + kFakeHeaderSize, second.data(), second.size()), 0);
  // Handed back in, the small buffer grows for the longer block.
  codec.SwapDestination(kept);
  // Pack left the packed size in the length, so the input size is set again. The source still
  // points at `second`.
  codec.SetLength(static_cast<std::uint32_t>(second.size()));
  codec.Pack();
  EXPECT_EQ(codec.Length(), second.size() + kFakeHeaderSize);
  EXPECT_EQ(std::memcmp(codec.Destination() + kFakeHeaderSize, second.data(), second.size()), 0);
}

// The block's CRC-32 comes from its header only when the library has shown that it checks
// it; otherwise the caller takes it over the bytes.
TEST_F(BindingTest, TheHeadersCrcIsHandedOnOnlyFromALibraryThatChecksIt) {
  const TBytes input = TextBytes("bytes whose CRC-32 the library checks");
  // Each call builds a new codec from the current PluginDir, so the same round trip can be run
  // against whichever library and mode were chosen just before it.
  auto checked_crc = [&] {
    TaPLib codec(PluginDir);
    codec.SetSource(input.data());
    codec.SetLength(static_cast<std::uint32_t>(input.size()));
    codec.Pack();
    const TBytes block(codec.Destination(), codec.Destination() + codec.Length());
    codec.SetSource(block.data());
    codec.SetLength(static_cast<std::uint32_t>(block.size()));
    codec.DePack();
    EXPECT_EQ(TBytes(codec.Destination(), codec.Destination() + codec.Length()), input);
    return codec.CheckedCrc();
  };
  EXPECT_EQ(checked_crc(), std::nullopt) << "the fake's own format";
  fake_->mode = TFakeMode::UncheckedRealFormat;
  EXPECT_EQ(checked_crc(), std::nullopt) << "the real format, never checked";
  // With the real library the expected value is the usual CRC-32 of the unpacked input: a register
  // started at all ones, run over the bytes and inverted at the end.
  UseRealLibrary();
  EXPECT_EQ(checked_crc(),
            ~CrcUpdate(0xFFFFFFFFu, input.data(), static_cast<std::uint32_t>(input.size())));
}

// The scratch folder holds no library. The message must name the full path that was tried, which
// is the folder and the file name joined with nothing between them.
TEST_F(BindingTest, MissingLibraryIsRefused) {
  PluginDir = scratch_;
  const auto [kind, message] = FailureOf([] { TaPLib codec(PluginDir); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported));
  EXPECT_NE(message.find(platform::Utf16ToAnsi(scratch_ + kAplibFileName)), std::string::npos)
      << message;
}

// Here the file loads but lacks an export. The refusal must come from the constructor and quote
// the name of the entry point, not wait for the first DePack.
TEST_F(BindingTest, LibraryLackingAnEntryPointIsRefused) {
  PluginDir = FakeLibraryDir(u"fake_aplib_incomplete");
  const auto [kind, message] = FailureOf([] { TaPLib codec(PluginDir); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported));
  EXPECT_NE(message.find("\"aPsafe_depack\""), std::string::npos) << message;
}

}  // namespace
