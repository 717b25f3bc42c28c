// The block-size setting: what the configuration file may hold, and how it is written back.
#include "engine_fixture.h"
#include "settings.h"

namespace {

// StoredValue reads the key straight from the file, past LoadPackSettings, so the tests can tell
// the size in use from the text that was written back.
class BlockSizeTest : public EngineTest {
 protected:
  std::optional<std::u16string> StoredValue() const {
    return platform::IniRead(scratch_ + kConfigFileName, u"packer_options", u"block_size");
  }
};

// With no file to read, the size in use stays at 65536, and loading also creates the file with
// that value.
TEST_F(BlockSizeTest, MissingFileGetsTheCurrentSize) {
  EXPECT_EQ(LoadPackSettings().block_size, 65536);
  EXPECT_EQ(StoredValue(), u"65536");
}

// The text as it stands in the file, and the size that loading it must give.
struct TSettingCase {
  const char* title;
  const char16_t* stored;
  std::int32_t block_size;  // with 4096 as the size before
};

class BlockSizeSetting : public BlockSizeTest,
                         public ::testing::WithParamInterface<TSettingCase> {};

// The first load makes 4096 the current size, which is what unusable text falls back to. The
// second load must also normalize the file: "$20000" becomes "131072", and the rejected "64k" is
// replaced by "4096".
TEST_P(BlockSizeSetting, IsReadAndWrittenBackInDecimal) {
  ConfigureBlockSize(u"4096");
  ASSERT_EQ(LoadPackSettings().block_size, 4096);
  ConfigureBlockSize(GetParam().stored);
  EXPECT_EQ(LoadPackSettings().block_size, GetParam().block_size);
  EXPECT_EQ(StoredValue(), platform::AnsiToUtf16(std::to_string(GetParam().block_size)));
}

// The accepted hexadecimal forms are read in base 16, so x800 is 8 * 256 = 2048. The limit is the
// signed 32-bit range: 2147483647 is taken, while 2147483648 and the same value as 0x80000000 are
// refused, as is a number of nine hex digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockSizeSetting,
    ::testing::Values(
        TSettingCase{"Decimal", u"131072", 131072}, TSettingCase{"ZeroX", u"0x20000", 131072},
        TSettingCase{"Dollar", u"$20000", 131072}, TSettingCase{"LowerX", u"x800", 2048},
        TSettingCase{"Plus", u"+300", 300}, TSettingCase{"LeadingSpaces", u"   1000", 1000},
        TSettingCase{"One", u"1", 1}, TSettingCase{"Largest", u"2147483647", 2147483647},
        // Not a number, or not a usable size: the size before stays.
        TSettingCase{"Suffix", u"64k", 4096}, TSettingCase{"TopBitSet", u"0x80000000", 4096},
        TSettingCase{"NineHexDigits", u"$100000000", 4096}, TSettingCase{"BareZeroX", u"0x", 4096},
        TSettingCase{"Zero", u"0", 4096}, TSettingCase{"Negative", u"-5", 4096},
        TSettingCase{"BeyondRange", u"2147483648", 4096},
        TSettingCase{"Inner space", u"1 000", 4096}, TSettingCase{"Empty", u"", 4096}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "Inner space"
      // becomes "Inner_space".
      std::string name = info.param.title;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// The value 0x400 is written back as 1024, and that write must change its own key alone, neither
// its neighbour in the section nor another section.
TEST_F(BlockSizeTest, OtherKeysAndSectionsAreKept) {
  const std::u16string file = scratch_ + kConfigFileName;
  ASSERT_TRUE(platform::IniWrite(file, u"other", u"key", u"value"));
  ASSERT_TRUE(platform::IniWrite(file, u"packer_options", u"level", u"9"));
  ConfigureBlockSize(u"0x400");
  EXPECT_EQ(LoadPackSettings().block_size, 1024);
  EXPECT_EQ(platform::IniRead(file, u"other", u"key"), u"value");
  EXPECT_EQ(platform::IniRead(file, u"packer_options", u"level"), u"9");
}

// The folder is never created, so the write-back has nowhere to go. Loading must report this as a
// failure and not carry on quietly with the size in memory.
TEST_F(BlockSizeTest, UnwritableFileFails) {
  const std::u16string folder = scratch_ + u"no-such-folder" + platform::kPathDelimiter;
  SetConfigFolder(folder);
  const auto [kind, message] = FailureOf([] { LoadPackSettings(); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Create));  // the configuration file can't be created
  EXPECT_EQ(message, "Unable to write to " + platform::Utf16ToAnsi(folder + kConfigFileName));
}

}  // namespace
