// One key of an INI file read and written, the rest of the file left as it was.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "scratch.h"

namespace platform_test {
namespace {

using IniTest = ScratchTest;

TEST_F(IniTest, MissingFileSectionOrKeyReadsAsNothing) {
  EXPECT_EQ(platform::IniRead(Path(u"none.ini"), u"s", u"k"), std::nullopt);
  const auto file = Path(u"some.ini");
  // The empty= line sets up the third outcome: a key that exists with no value, which has to stay
  // distinct from a key that is absent.
  WriteBytes(file, "[s]\r\nk=1\r\nempty=\r\n");
  EXPECT_EQ(platform::IniRead(file, u"other", u"k"), std::nullopt);
  EXPECT_EQ(platform::IniRead(file, u"s", u"other"), std::nullopt);
  // An absent key gives std::nullopt, which never equals u"", so a reader that folded the two
  // together would fail here.
  EXPECT_EQ(platform::IniRead(file, u"s", u"empty"), u"");  // present, though empty
}

TEST_F(IniTest, ReadsRegardlessOfCaseAndSurroundingBlanks) {
  const auto file = Path(u"read.ini");
  WriteBytes(file, "[First]\r\nkey=first\r\n[Packer_Options]\r\n  Block_Size = 4096  \r\n");
  // Both the section and the key are asked for in a different case than the file has. The blanks
  // before the key, around the equals sign and after the value are dropped, so "  Block_Size =
  // 4096  " gives exactly "4096".
  EXPECT_EQ(platform::IniRead(file, u"packer_options", u"block_size"), u"4096");
  EXPECT_EQ(platform::IniRead(file, u"FIRST", u"KEY"), u"first");
}

TEST_F(IniTest, ReadsALongValueWhole) {
  const auto file = Path(u"long.ini");
  // 1500 characters would overrun a small fixed buffer, so a reader that cuts the value off shows
  // up as a shorter string.
  const std::string value(1500, 'v');
  WriteBytes(file, "[s]\r\nk=" + value + "\r\n");
  // Widening byte by byte through the iterators is right only because the value is plain ASCII.
  EXPECT_EQ(platform::IniRead(file, u"s", u"k"), std::u16string(value.begin(), value.end()));
}

// The last check searches for "lock_size=" without its first letter, so it matches whether the
// written line spells the key Block_Size or block_size. Equal first and last positions mean a
// single match, since the read-back has already shown that the key is there.
TEST_F(IniTest, WritingReplacesTheValueAndKeepsEverythingElse) {
  const auto file = Path(u"config.ini");
  WriteBytes(file,
             "; a comment\r\n[Other]\r\nx=1\r\n[Packer_Options]\r\nBlock_Size=$10000\r\n"
             "keep=yes\r\n");
  ASSERT_TRUE(platform::IniWrite(file, u"packer_options", u"block_size", u"65536"));
  EXPECT_EQ(platform::IniRead(file, u"packer_options", u"block_size"), u"65536");

  // The raw bytes are needed here: IniRead would return the new value even if the comment or the
  // other section had been lost.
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
  // This returns to the first section after a second one exists, so the new key has to be inserted
  // mid-file. Appended at the end, c=3 would belong to [second].
  ASSERT_TRUE(platform::IniWrite(file, u"first", u"c", u"3"));
  EXPECT_EQ(platform::IniRead(file, u"first", u"a"), u"1");
  EXPECT_EQ(platform::IniRead(file, u"second", u"b"), u"2");
  EXPECT_EQ(platform::IniRead(file, u"first", u"c"), u"3");

  const std::string text = ReadBytes(file);
  const auto first = text.find("[first]"), second = text.find("[second]");
  // Both positions are asserted before they are compared: npos is the largest size_t, so a missing
  // [second] would let the comparisons below pass.
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  EXPECT_LT(text.find("c=3"), second) << "a key goes into its own section: " << text;
}

// IniWrite may create a file but not its parent folder; it reports false instead.
TEST_F(IniTest, WritingIntoAMissingFolderFails) {
  EXPECT_FALSE(platform::IniWrite(Path(Join(u"nowhere", u"x.ini")), u"s", u"k", u"v"));
}

#ifndef _WIN32
namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// Subfolders are listed but not entered.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// fs::status follows links, so for a link this gives the mode of its target.
fs::perms Mode(const fs::path& file) { return fs::status(file).permissions(); }

// The file keeps what makes it the user's: a link to it, its mode; and nothing is left beside.
TEST_F(IniTest, WritingThroughALinkKeepsTheLinkAndTheModeOfItsTarget) {
  const fs::path root = Fs(Path(u""));
  fs::create_directories(root / "real");
  WriteBytes(Path(u"real/target.ini"), "[packer_options]\nblock_size=4096\n");
  fs::permissions(root / "real" / "target.ini", fs::perms::owner_read | fs::perms::owner_write);
  // The link text is relative, so it resolves against the folder holding the link, not the current
  // directory of the process.
  fs::create_symlink("real/target.ini", root / "config.ini");

  ASSERT_TRUE(platform::IniWrite(Path(u"config.ini"), u"packer_options", u"block_size", u"8192"));
  EXPECT_TRUE(fs::is_symlink(root / "config.ini"));
  EXPECT_EQ(fs::read_symlink(root / "config.ini"), "real/target.ini");
  // The target's bare \n line ends must survive the write as well.
  EXPECT_EQ(ReadBytes(Path(u"real/target.ini")), "[packer_options]\nblock_size=8192\n");
  EXPECT_EQ(Mode(root / "real" / "target.ini"), fs::perms::owner_read | fs::perms::owner_write);
  // A temporary file left beside the target would appear as a second name.
  EXPECT_EQ(NamesIn(root / "real"), std::vector<std::string>{"target.ini"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(NamesIn(root), (std::vector<std::string>{"config.ini", "real"}));
}

TEST_F(IniTest, WritingKeepsAPrivateFilePrivate) {
  const fs::path file = Fs(Path(u"private.ini"));
  WriteBytes(Path(u"private.ini"), "[s]\nk=1\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(platform::IniWrite(Path(u"private.ini"), u"s", u"k", u"2"));
  EXPECT_EQ(Mode(file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(platform::IniRead(Path(u"private.ini"), u"s", u"k"), u"2");
  EXPECT_EQ(NamesIn(Fs(Path(u""))), std::vector<std::string>{"private.ini"});
}

TEST_F(IniTest, WritingThroughALinkToAMissingFileCreatesTheFileThere) {
  const fs::path root = Fs(Path(u""));
  // The target does not exist yet, so the link dangles until the write creates later.ini.
  fs::create_symlink("later.ini", root / "config.ini");
  ASSERT_TRUE(platform::IniWrite(Path(u"config.ini"), u"s", u"k", u"v"));
  EXPECT_TRUE(fs::is_symlink(root / "config.ini"));
  EXPECT_EQ(ReadBytes(Path(u"later.ini")), "[s]\nk=v\n");
}

TEST_F(IniTest, ALoopOfLinksIsNotWritten) {
  const fs::path root = Fs(Path(u""));
  fs::create_symlink("second.ini", root / "config.ini");
  // config.ini and second.ini now point at each other, so following them never reaches a file. The
  // write must give up and leave both links in place.
  fs::create_symlink("config.ini", root / "second.ini");
  EXPECT_FALSE(platform::IniWrite(Path(u"config.ini"), u"s", u"k", u"v"));
  EXPECT_TRUE(fs::is_symlink(root / "config.ini"));
  EXPECT_TRUE(fs::is_symlink(root / "second.ini"));
}

TEST_F(IniTest, AReadOnlyFileIsNotWritten) {
  const fs::path file = Fs(Path(u"locked.ini"));
  WriteBytes(Path(u"locked.ini"), "[s]\nk=1\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Replacing a file by renaming needs write permission on the folder only, so the file's own mode
  // has to be respected for this to fail.
  EXPECT_FALSE(platform::IniWrite(Path(u"locked.ini"), u"s", u"k", u"2"));
  EXPECT_EQ(ReadBytes(Path(u"locked.ini")), "[s]\nk=1\n");
  EXPECT_EQ(NamesIn(Fs(Path(u""))), std::vector<std::string>{"locked.ini"});
  // perm_options::add keeps the read bits and only adds owner write.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);  // for the clean-up
}
#endif

}  // namespace
}  // namespace platform_test
