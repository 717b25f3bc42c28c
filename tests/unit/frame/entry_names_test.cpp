// The names the plugin derives: in-memory entries, listed entries, extraction targets and
// the first entry of a packing list.
#include <gtest/gtest.h>

#include "extract.h"
#include "listing.h"
#include "mempack.h"
#include "packing.h"
#include "platform.h"

namespace {

// One row of the table: the archive path handed to MemPackEntryName and the entry name it must
// give back.
struct NameCase {
  std::u16string target;
  std::u16string entry;
};

class MemPackEntry : public testing::TestWithParam<NameCase> {};

TEST_P(MemPackEntry, DropsTheLastExtensionAndNamesATar) {
  EXPECT_EQ(MemPackEntryName(GetParam().target), GetParam().entry);
}

// Paths in the rows use "/", which becomes the system's own delimiter.
NameCase Native(NameCase c) {
  for (std::u16string* path : {&c.target, &c.entry})
    for (char16_t& ch : *path)
      if (ch == u'/') ch = platform::kPathDelimiter;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Table, MemPackEntry,
                         testing::Values(Native({u"x.tar.apl", u"x.tar"}),
                                         Native({u"x.apl", u"x.tar"}), Native({u"x", u"x.tar"}),
                                         Native({u"/out/data.tgz.apl", u"/out/data.tar"}),
                                         Native({u"/dir.old/x", u"/dir.old/x.tar"}),
                                         Native({u".apl", u".apl.tar"})));

struct ListedCase {
  std::string stored;
  std::string archive;
  std::string listed;
};

class ListedName : public testing::TestWithParam<ListedCase> {};

// The archive name matters only when the stored name leaves nothing usable after its directories
// are cut off.
TEST_P(ListedName, KeepsOnlyASafeFileName) {
  EXPECT_EQ(ListedEntryName(GetParam().stored, GetParam().archive), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Table, ListedName,
                         testing::Values(ListedCase{"digits.txt", "a.apl", "digits.txt"},
                                         ListedCase{"..\\..\\x.dll", "a.apl", "x.dll"},
                                         ListedCase{"C:\\Windows\\x.dll", "a.apl", "x.dll"},
                                         ListedCase{"../etc/passwd", "a.apl", "passwd"},
                                         ListedCase{"C:x", "a.apl", "x"},
                                         ListedCase{"", "dir/backup.apl", "backup"},
                                         ListedCase{"..", "backup.tar.apl", "backup.tar"},
                                         ListedCase{"sub\\.", "backup.apl", "backup"}));

// With its terminating zero, a name of 259 bytes just fills the 260 bytes of FileName in
// tHeaderData. A name of exactly 259 is kept whole, and one of 300 loses its last 41.
TEST(ListedName, CutTo259Bytes) {
  EXPECT_EQ(ListedEntryName(std::string(259, 'n'), "a.apl").size(), 259u);
  EXPECT_EQ(ListedEntryName(std::string(300, 'n'), "a.apl"), std::string(259, 'n'));
}

TEST(ExtractionTarget, NullDestPathTakesDestNameWhole) {
  const std::u16string d(1, platform::kPathDelimiter);
  const std::string ds = platform::Utf16ToAnsi(d);
  EXPECT_EQ(ExtractionTarget(nullptr, (ds + "out" + ds + "a.txt").c_str()),
            d + u"out" + d + u"a.txt");
  // A given DestPath keeps only the file-name part of DestName.
  EXPECT_EQ(ExtractionTarget((ds + "out").c_str(), ("sub" + ds + "a.txt").c_str()),
            d + u"out" + d + u"a.txt");
  // An empty DestPath is a path too.
  EXPECT_EQ(ExtractionTarget("", "a.txt"), d + u"a.txt");
}

// The entry is the source directory, one delimiter and the first name of the list.
TEST(FirstListEntry, SourceDirectoryWithAndWithoutDelimiterGiveTheSameEntry) {
  const std::string ds = platform::Utf16ToAnsi(std::u16string(1, platform::kPathDelimiter));
  // The literal's own terminator follows the written zero, so the list ends in two zeros, which is
  // how its end is told.
  const char list[] = "first.txt\0second.txt\0";
  EXPECT_EQ(FirstListEntry(("src" + ds).c_str(), list), FirstListEntry("src", list));
  EXPECT_EQ(FirstListEntry("src", list), platform::AnsiToUtf16("src" + ds + "first.txt"));
  // An empty list has an empty first name, which leaves the directory with its delimiter.
  EXPECT_EQ(FirstListEntry("src", "\0"), platform::AnsiToUtf16("src" + ds));
}

}  // namespace
