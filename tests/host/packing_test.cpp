// Packing the one file of the host's list into a new archive.
#include "host_support.h"

namespace host {
namespace {

using namespace std::string_literals;

const std::string kSep = kWindows ? "\\" : "/";

// Each test starts with two source files in their own folder "src", while archives go beside it,
// so a listing of the test's folder shows whatever a pack adds.
class Packing : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    fs::create_directories(At("src"));
    WriteFile(At("src") / "a.txt", "the first file");
    WriteFile(At("src") / "b.txt", "the second file");
    src_ = ToAnsi(At("src"));
  }
  // Reads the archive from disk on every call, so after a repack to the same path it reports the
  // new metadata.
  std::string Metadata(const fs::path& archive, const char* key) {
    return MetadataValue(SplitArchive(ReadFile(archive)).text, key);
  }
  // Kept without a trailing separator; the tests that build an expected ORIG add the separator
  // themselves.
  std::string src_;
};

TEST_F(Packing, MoreThanOneNameAfterAFileAnswersTooManyFilesAndTouchesNothing) {
  fs::create_directories(At("src") / "folder");
  WriteFile(At("src") / "folder" / "c.txt", "in the folder");
  WriteFile(At("x.apl"), "an old archive");
  // Taken once before the loop and compared after it, so a write to the source by any of the four
  // calls shows.
  const auto before = fs::last_write_time(At("src") / "a.txt");
  // The s suffix keeps the zero bytes between names; a plain literal would end at the first one.
  // The second name is in turn an existing file, the same list with a third name, a missing file
  // and a folder, and the answer is the same for each.
  const std::vector<std::string> lists = {"a.txt\0b.txt"s, "a.txt\0b.txt\0a.txt"s,
                                          "a.txt\0missing.txt"s, "a.txt\0folder"s + kSep};
  for (const std::string& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list));
    EXPECT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, list, 2),  // PK_PACK_SAVE_PATHS
              E_TOO_MANY_FILES);
    EXPECT_EQ(ReadFile(At("x.apl")), "an old archive");
    EXPECT_FALSE(fs::exists(At("x.apl.tmp")));
  }
  EXPECT_EQ(fs::last_write_time(At("src") / "a.txt"), before);
  // The full listing also catches a leftover under a name other than "x.apl.tmp".
  EXPECT_EQ(ListTree(Dir()), (std::vector<std::string>{"src", "src/a.txt", "src/b.txt",
                                                       "src/folder", "src/folder/c.txt", "x.apl"}));
}

TEST_F(Packing, ExactlyOneNamePacksIt) {
  fs::create_directories(At("out"));
  ASSERT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, "b.txt"), 0);
  tHeaderData header{};
  EXPECT_EQ(ReadRound(At("x.apl"), PK_EXTRACT, ToAnsi(At("out")), "b.txt", &header), 0);
  EXPECT_STREQ(header.FileName, "b.txt");
  EXPECT_EQ(ReadFile(At("out") / "b.txt"), "the second file");
}

TEST_F(Packing, AFirstNameThatIsNoFileAnswersNoFilesAndCreatesNothing) {
  fs::create_directories(At("src") / "folder");
  WriteFile(At("src") / "folder" / "c.txt", "in the folder");
  // Whatever names follow it.
  const std::vector<std::string> lists = {"missing.txt"s,
                                          "folder"s,
                                          "folder" + kSep,
                                          "\0a.txt"s,
                                          ""s,
                                          "missing.txt\0a.txt"s,
                                          "folder\0a.txt"s,
                                          "folder" + kSep + "\0folder"s + kSep + "c.txt"};
  // Four of the eight lists have a second name that is an existing file, such as "missing.txt",
  // zero, "a.txt". They still answer E_NO_FILES and not E_TOO_MANY_FILES, so the first name is
  // judged before the number of names.
  for (const std::string& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list));
    EXPECT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, list), E_NO_FILES);
    EXPECT_FALSE(fs::exists(At("x.apl")));
    EXPECT_FALSE(fs::exists(At("x.apl.tmp")));
  }
}

// ORIG holds SrcPath and the list's name as joined, NAME what follows the last separator;
// Windows takes "/" as one too.
TEST_F(Packing, SrcPathAndTheListsNameFormTheEntry) {
  struct TForm {
    std::string src_path, list, orig;
  };
  const std::string top = ToAnsi(Dir());
  // A separator is added only where SrcPath lacks one, and a "/" that is already there stays as
  // given, on Windows too. In the last form the folder comes from the list: "src/a.txt" stays
  // whole in ORIG, while NAME is "a.txt".
  const std::vector<TForm> forms = {
      {src_, "a.txt", src_ + kSep + "a.txt"},
      {src_ + kSep, "a.txt", src_ + kSep + "a.txt"},
      {src_ + "/", "a.txt", src_ + "/a.txt"},
      {top, "src/a.txt", top + kSep + "src/a.txt"},
  };
  for (const TForm& form : forms) {
    SCOPED_TRACE(form.src_path + " + " + form.list);
    ASSERT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), form.src_path, form.list), 0);
    EXPECT_EQ(Metadata(At("x.apl"), "ORIG"), form.orig);
    EXPECT_EQ(Metadata(At("x.apl"), "NAME"), "a.txt");
  }
}

TEST_F(Packing, ARelativeArchivePathIsTakenAgainstTheCurrentFolder) {
  // "sub" has to exist, since Linux resolves "sub/.." only through a real folder.
  fs::create_directories(At("cwd") / "sub");
  TCurrentFolder current(At("cwd"));
  ASSERT_EQ(PackFilesRaw("rel.apl", src_, "a.txt"), 0);
  ASSERT_EQ(PackFilesRaw("sub" + kSep + ".." + kSep + "up.apl", src_, "a.txt"), 0);
  // "up.apl" lies beside "sub" and nothing lies in it, so the ".." was followed.
  EXPECT_EQ(ListTree(At("cwd")), (std::vector<std::string>{"rel.apl", "sub", "up.apl"}));
  EXPECT_EQ(TestArchive(At("cwd") / "rel.apl"), 0);
}

TEST_F(Packing, AReadOnlyArchiveIsReplacedAndAnotherFileBesideItLeftAlone) {
  WriteFile(At("x.apl"), "an old archive");
  // A file under a likely temporary name, which the pack must neither overwrite nor remove.
  WriteFile(At("x.apl.tmp"), "another's");
  MakeReadOnly(At("x.apl"));
  MakeReadOnly(At("x.apl.tmp"));
  ASSERT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, "a.txt"), 0);
  // The new archive does not take over the read-only bit of the one it replaces.
  EXPECT_FALSE(IsReadOnly(At("x.apl")));
  EXPECT_EQ(ReadFile(At("x.apl.tmp")), "another's");
  RemoveTree(At("x.apl.tmp"));
  EXPECT_EQ(ExtractTo(At("x.apl"), At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), "the first file");
}

TEST_F(Packing, WhateverFlagsAndSubPathAskTheSourceStaysAndOnlyOrigHoldsItsFolder) {
  // PK_PACK_MOVE_FILES | PK_PACK_SAVE_PATHS
  ASSERT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, "a.txt", 3, "inner"), 0);
  // The move flag asks for the source to be deleted after packing; it must still be there.
  EXPECT_EQ(ReadFile(At("src") / "a.txt"), "the first file");
  EXPECT_EQ(Metadata(At("x.apl"), "NAME"), "a.txt");
  tHeaderData header{};
  EXPECT_EQ(ReadRound(At("x.apl"), PK_TEST, std::nullopt, "", &header), 0);
  EXPECT_STREQ(header.FileName, "a.txt");
  EXPECT_EQ(ListTree(Dir()), (std::vector<std::string>{"src", "src/a.txt", "src/b.txt", "x.apl"}));
}

TEST_F(Packing, TheFrontDescribesTheArchiveExactly) {
  // Two full blocks and one of 5 bytes, hence the three block lengths expected below.
  const std::string data = MakeData(2 * kBlockSize + 5, TData::Text);
  WriteFile(At("src") / "my data, v2.txt", data);
  ASSERT_EQ(PackFilesRaw(ToAnsi(At("x.apl")), src_, "my data, v2.txt"), 0);
  const std::string bytes = ReadFile(At("x.apl"));
  // Eight bytes with the closing zero; without the s suffix the literal would be seven characters
  // long and never match.
  ASSERT_EQ(bytes.substr(0, 8), "ZORVENT\0"s);
  const TArchiveParts parts = SplitArchive(bytes);
  // The length field must account for exactly the bytes that are neither front nor stream.
  EXPECT_EQ(static_cast<std::size_t>(parts.length_field) + kFrontSize + parts.stream.size(),
            bytes.size());
  EXPECT_EQ(MetadataValue(parts.text, "NAME"), "my data, v2.txt");
  EXPECT_EQ(MetadataValue(parts.text, "ORIG"), src_ + kSep + "my data, v2.txt");
  EXPECT_EQ(MetadataValue(parts.text, "SIZE"), Number(static_cast<std::uint32_t>(data.size())));
  EXPECT_EQ(MetadataValue(parts.text, "CRC"), Number(Crc32(data)));
  // CSIZE counts the block stream alone, without the front and the metadata.
  EXPECT_EQ(MetadataValue(parts.text, "CSIZE"),
            Number(static_cast<std::uint32_t>(parts.stream.size())));
  EXPECT_EQ(BlockLengths(parts.stream).size(), 3u);
  // Only presence is checked for CMT and URL, so their wording can change without breaking this
  // test.
  EXPECT_NE(MetadataValue(parts.text, "CMT"), "");
  EXPECT_NE(MetadataValue(parts.text, "URL"), "");
}

}  // namespace
}  // namespace host
