// One key of an INI file read and written, the rest of the file left as it was.
#include <string>

#include "platform.h"
#include "scratch.h"

namespace platform_test {
namespace {

using IniTest = ScratchTest;

// A missing file, section or key all read as nullopt, which callers can tell apart from a key that
// is present with an empty value.
TEST_F(IniTest, MissingFileSectionOrKeyReadsAsNothing) {
  EXPECT_EQ(platform::IniRead(Path(u"none.ini"), u"s", u"k"), std::nullopt);
  const auto file = Path(u"some.ini");
  WriteBytes(file, "[s]\r\nk=1\r\nempty=\r\n");
  EXPECT_EQ(platform::IniRead(file, u"other", u"k"), std::nullopt);
  EXPECT_EQ(platform::IniRead(file, u"s", u"other"), std::nullopt);
  EXPECT_EQ(platform::IniRead(file, u"s", u"empty"), u"");  // present, though empty
}

TEST_F(IniTest, ReadsRegardlessOfCaseAndSurroundingBlanks) {
  const auto file = Path(u"read.ini");
  // Two sections make the lookup choose by section name. The blanks stand on both sides of the key
  // and of the value, and none may end up in the result.
  WriteBytes(file, "[First]\r\nkey=first\r\n[Packer_Options]\r\n  Block_Size = 4096  \r\n");
  EXPECT_EQ(platform::IniRead(file, u"packer_options", u"block_size"), u"4096");
  EXPECT_EQ(platform::IniRead(file, u"FIRST", u"KEY"), u"first");
}

TEST_F(IniTest, ReadsALongValueWhole) {
  const auto file = Path(u"long.ini");
  // At 1500 characters, a read through a smaller fixed buffer would come back cut.
  const std::string value(1500, 'v');
  WriteBytes(file, "[s]\r\nk=" + value + "\r\n");
  EXPECT_EQ(platform::IniRead(file, u"s", u"k"), std::u16string(value.begin(), value.end()));
}

TEST_F(IniTest, WritingReplacesTheValueAndKeepsEverythingElse) {
  const auto file = Path(u"config.ini");
  WriteBytes(file,
             "; a comment\r\n[Other]\r\nx=1\r\n[Packer_Options]\r\nBlock_Size=$10000\r\n"
             "keep=yes\r\n");
  // The names are given in lower case while the file has them in mixed case, so the write has to
  // find the existing key without regard to case.
  ASSERT_TRUE(platform::IniWrite(file, u"packer_options", u"block_size", u"65536"));
  EXPECT_EQ(platform::IniRead(file, u"packer_options", u"block_size"), u"65536");

  // The raw bytes are checked because IniRead alone would not show damage to other lines.
  const std::string text = ReadBytes(file);
  for (const char* kept : {"; a comment", "[Other]", "x=1", "keep=yes"}) {
    SCOPED_TRACE(kept);
    EXPECT_NE(text.find(kept), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("$10000"), std::string::npos) << text;
  // Replaced in place, not added a second time.
  EXPECT_EQ(text.find("lock_size="), text.rfind("lock_size=")) << text;
}

TEST_F(IniTest, WritingCreatesTheFileOrAppendsAMissingSection) {
  const auto file = Path(u"new.ini");
  ASSERT_TRUE(platform::IniWrite(file, u"first", u"a", u"1"));
  ASSERT_TRUE(platform::IniWrite(file, u"second", u"b", u"2"));
  // By now [second] is the last section, so a key simply added at the end of the file would land
  // in the wrong one.
  ASSERT_TRUE(platform::IniWrite(file, u"first", u"c", u"3"));
  EXPECT_EQ(platform::IniRead(file, u"first", u"a"), u"1");
  EXPECT_EQ(platform::IniRead(file, u"second", u"b"), u"2");
  EXPECT_EQ(platform::IniRead(file, u"first", u"c"), u"3");

  const std::string text = ReadBytes(file);
  const auto first = text.find("[first]"), second = text.find("[second]");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  // Compares offsets in the text: c=3 must stand before the [second] header to belong to [first].
  EXPECT_LT(text.find("c=3"), second) << "a key goes into its own section: " << text;
}

// The failure is reported by the return value, not by an exception.
TEST_F(IniTest, WritingIntoAMissingFolderFails) {
  EXPECT_FALSE(platform::IniWrite(Path(Join(u"nowhere", u"x.ini")), u"s", u"k", u"v"));
}

}  // namespace
}  // namespace platform_test
