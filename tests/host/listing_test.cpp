// Recognising an archive by its content, opening it and listing its one entry.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host_support.h"

namespace host {
namespace {

using namespace std::string_literals;

// Checks how the plugin recognises an archive, opens it and reports its single entry, calling the
// plugin's functions as a host would. Recognition is tried on small hand-written files. The
// listing tests use archives from the fixture's packing helper, or ones put together from a
// metadata text that may disagree with the stream. Each open archive alternates between its entry
// and E_END_ARCHIVE on successive ReadHeader calls until CloseArchive ends its handle.
// ReadHeaderInto and CloseOpened take no handle, so they depend on an earlier OpenForList in the
// same test.
struct TCandidate {
  // Becomes the suffix of the test's name, so it has to be unique in its suite and hold letters,
  // digits or underscores alone.
  const char* label;
  // GoogleTest finds this by argument-dependent lookup and prints the label on a failure, instead
  // of dumping the raw bytes of the object.
  friend void PrintTo(const TCandidate& value, std::ostream* out) { *out << value.label; }
  // A std::string, because some contents hold zero bytes that a C string would end at.
  std::string bytes;
  bool recognised;
};

class Recognition : public HostTest, public ::testing::WithParamInterface<TCandidate> {};

// Both ways in have to agree: a file the recognition call accepts must open, and one it turns down
// must give no handle and E_UNKNOWN_FORMAT.
TEST_P(Recognition, BySignatureAloneAndOpenArchiveAgrees) {
  const fs::path file = At("candidate.apl");
  WriteFile(file, GetParam().bytes);
  TText name(ToAnsi(file));
  // Yes is -1, all bits set, so a plugin that answers 1 fails here.
  EXPECT_EQ(Api().CanYouHandleThisFile(name.get()), GetParam().recognised ? -1 : 0);

  const TOpenResult opened = OpenForList(file);
  if (GetParam().recognised) {
    EXPECT_NE(opened.handle, nullptr);
    // Windows uses the all-ones pointer as INVALID_HANDLE_VALUE, so a host could take it for a
    // failure just like null.
    EXPECT_NE(opened.handle, reinterpret_cast<HANDLE>(std::intptr_t{-1}));
    EXPECT_EQ(opened.open_result, 0);
    Api().CloseArchive(opened.handle);
  } else {
    EXPECT_EQ(opened.handle, nullptr);
    EXPECT_EQ(opened.open_result, E_UNKNOWN_FORMAT);
  }
}

// The seven bytes must stand at offset 0, in capitals, and whatever follows them is not looked at.
// The s suffix keeps embedded zeros: "ZORVEN\0T and more"s is 17 bytes, while the same literal
// taken as a C string would stop after 6 and merely repeat the SixLetters case. The last candidate
// shows that a signature followed by nothing but zeros still opens.
INSTANTIATE_TEST_SUITE_P(
    Candidates, Recognition,
    ::testing::Values(TCandidate{"Empty", "", false}, TCandidate{"SixLetters", "ZORVEN", false},
                      TCandidate{"SixLettersAndAZero", "ZORVEN\0T and more"s, false},
                      TCandidate{"LowerCase", "zorvent archive", false},
                      TCandidate{"OneLetterInLowerCase", "ZORVENt archive", false},
                      TCandidate{"SignatureOneByteLate", " ZORVENT", false},
                      TCandidate{"ExactlyTheSignature", "ZORVENT", true},
                      TCandidate{"SignatureAndAnything", "ZORVENT\xff\x01 whatever", true},
                      TCandidate{"SignatureAndAnEmptyFront", "ZORVENT\0\0\0"s, true}),
    [](const auto& info) { return std::string(info.param.label); });

class Listing : public HostTest {};

// The folder bears the archive extension, so a plugin that judged by name would accept it.
TEST_F(Listing, MissingFilesAndFoldersAreNotArchives) {
  TText missing(ToAnsi(At("missing.apl")));
  EXPECT_EQ(Api().CanYouHandleThisFile(missing.get()), 0);
  fs::create_directories(At("folder.apl"));
  TText folder(ToAnsi(At("folder.apl")));
  EXPECT_EQ(Api().CanYouHandleThisFile(folder.get()), 0);
  EXPECT_EQ(OpenForList(At("folder.apl")).open_result, E_UNKNOWN_FORMAT);
}

TEST_F(Listing, AnArchiveHeldByAnotherProgramIsNotRecognised) {
  const fs::path archive = PackedArchive("held");
  // Has to live to the end of the test, since its destructor gives the file up and the calls below
  // must find it locked.
  THeldFile held(archive);
  if (!held.Held()) GTEST_SKIP() << "only Windows enforces share modes";
  TText name(ToAnsi(archive));
  EXPECT_EQ(Api().CanYouHandleThisFile(name.get()), 0);
  EXPECT_EQ(OpenForList(archive).open_result, E_UNKNOWN_FORMAT);
}

// Fills a header record with a pattern, so that fields the plugin must not touch show.
tHeaderData Patterned() {
  tHeaderData header;
  // A zero fill would hide a plugin that writes zeros. With 0x5A in every byte, an untouched
  // 32-bit field reads 0x5A5A5A5A.
  std::memset(&header, 0x5A, sizeof header);
  return header;
}

// Holds only for a record that came from Patterned() before the plugin saw it, because each field
// is compared with a fresh pattern.
void ExpectUntouchedFields(const tHeaderData& header) {
  const tHeaderData pattern = Patterned();
  // Compared as raw bytes: the pattern has no terminating zero, so a string comparison would run
  // past the field.
  EXPECT_EQ(std::memcmp(header.ArcName, pattern.ArcName, sizeof header.ArcName), 0);
  EXPECT_EQ(header.Flags, pattern.Flags);
  EXPECT_EQ(header.HostOS, pattern.HostOS);
  EXPECT_EQ(header.UnpVer, pattern.UnpVer);
  EXPECT_EQ(header.Method, pattern.Method);
  EXPECT_EQ(header.CmtBuf, pattern.CmtBuf);
  EXPECT_EQ(header.CmtBufSize, pattern.CmtBufSize);
  EXPECT_EQ(header.CmtSize, pattern.CmtSize);
  EXPECT_EQ(header.CmtState, pattern.CmtState);
}

// The source was written moments ago.
void ExpectRecent(std::int32_t listed) {
  if (kWindows) {
    // A DOS date of this century, a valid month and day.
    const auto date = static_cast<std::uint32_t>(listed) >> 16;
    // A DOS date keeps the years since 1980 in its top 7 bits, the month in the next 4 and the day
    // in the low 5. So 40 stands for 2020, and 0x42B4 splits into 33, 5 and 20, which is 20 May
    // 2013.
    EXPECT_GE(date >> 9, 40u);
    EXPECT_GE((date >> 5) & 15, 1u);
    EXPECT_LE((date >> 5) & 15, 12u);
    EXPECT_GE(date & 31, 1u);
  } else {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The difference is taken in 64 bits and may fall on either side of now; a whole day of slack
    // keeps clock and time conversions from failing the test.
    EXPECT_LT(std::abs(now - listed), 24 * 3600);
  }
}

class ListingModes : public HostTest, public ::testing::WithParamInterface<int> {};

// Runs once for each open mode, as listing must not depend on whether the host means to extract.
TEST_P(ListingModes, EntryThenEndThenTheEntryAgainUntilClosed) {
  const std::string data = MakeData(100000, TData::Text);
  const fs::path archive = PackedArchive(data, "report.txt");
  const TArchiveParts parts = SplitArchive(ReadFile(archive));

  TText name(ToAnsi(archive));
  tOpenArchiveData open;
  // Patterned before the two inputs are set, so the copy taken below shows whether OpenArchive
  // wrote to a comment field.
  std::memset(&open, 0x5A, sizeof open);
  open.ArcName = name.get();
  open.OpenMode = GetParam();
  const tOpenArchiveData before = open;
  const HANDLE handle = Api().OpenArchive(&open);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(open.OpenResult, 0);
  EXPECT_EQ(open.CmtBuf, before.CmtBuf);
  EXPECT_EQ(open.CmtBufSize, before.CmtBufSize);
  EXPECT_EQ(open.CmtSize, before.CmtSize);
  EXPECT_EQ(open.CmtState, before.CmtState);

  // One round would not show that the end report rewinds the archive; the later rounds find the
  // entry again without a new open.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tHeaderData header = Patterned();
    ASSERT_EQ(Api().ReadHeader(handle, &header), 0);
    EXPECT_STREQ(header.FileName, "report.txt");
    EXPECT_EQ(header.UnpSize, static_cast<int>(data.size()));
    // The packed size is that of the stream alone, without the signature and metadata in front of
    // it.
    EXPECT_EQ(header.PackSize, static_cast<int>(parts.stream.size()));
    // The zero is really written by the plugin, since the pattern would otherwise still be there.
    EXPECT_EQ(header.FileCRC, 0);
    EXPECT_EQ(header.FileAttr, ListedAttr());
    ExpectRecent(header.FileTime);
    ExpectUntouchedFields(header);

    // A fresh record, because the one above already holds the entry and could not show a stray
    // write.
    tHeaderData end = Patterned();
    EXPECT_EQ(Api().ReadHeader(handle, &end), E_END_ARCHIVE);
    const tHeaderData pattern = Patterned();
    EXPECT_EQ(std::memcmp(&end, &pattern, sizeof end), 0) << "the end report writes nothing";
  }
  EXPECT_EQ(Api().CloseArchive(handle), 0);
  // Closed: the handle names no archive any more, and a call with it touches nothing.
  tHeaderData header = Patterned();
  EXPECT_EQ(Api().ReadHeader(handle, &header), E_NOT_SUPPORTED);
  const tHeaderData pattern = Patterned();
  EXPECT_EQ(std::memcmp(&header, &pattern, sizeof header), 0);
  // Closing a second time still answers 0, unlike ReadHeader, which refuses the ended handle.
  EXPECT_EQ(Api().CloseArchive(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(OpenModes, ListingModes, ::testing::Values(PK_OM_LIST, PK_OM_EXTRACT),
                         [](const auto& info) {
                           return std::string(info.param == PK_OM_LIST ? "List" : "Extract");
                         });

// The failed open comes between the entry and its end report. If it reset or replaced the open
// archive, the next ReadHeader would give the entry again instead of E_END_ARCHIVE.
TEST_F(Listing, AFileNotRecognisedLeavesTheOpenArchiveAndItsCounters) {
  const fs::path archive = PackedArchive("first", "first.txt");
  WriteFile(At("other.apl"), "not an archive");
  ASSERT_NE(OpenForList(archive).handle, nullptr);
  tHeaderData header{};
  ASSERT_EQ(ReadHeaderInto(header), 0);
  EXPECT_EQ(OpenForList(At("other.apl")).open_result, E_UNKNOWN_FORMAT);
  EXPECT_EQ(ReadHeaderInto(header), E_END_ARCHIVE);  // still "entry reported"
  ASSERT_EQ(ReadHeaderInto(header), 0);
  EXPECT_STREQ(header.FileName, "first.txt");
  CloseOpened();
}

TEST_F(Listing, EachOpenGetsAHandleOfItsOwnThatKeepsItsArchive) {
  const fs::path first = PackedArchive("first", "first.txt", "first.apl");
  const fs::path second = PackedArchive("second!", "second.txt", "second.apl");
  const HANDLE one = OpenForList(first).handle;
  tHeaderData header{};
  // Leaves the first archive with its entry reported but not processed, the state that opening and
  // reading a second one must not disturb.
  ASSERT_EQ(Api().ReadHeader(one, &header), 0);
  const HANDLE two = OpenForList(second).handle;
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two, one);
  // The first archive is still between its ReadHeader and its ProcessFile.
  EXPECT_EQ(Process(one, PK_EXTRACT, std::nullopt, ToAnsi(At("one.txt"))), 0);
  EXPECT_EQ(ReadFile(At("one.txt")), "first");
  ASSERT_EQ(Api().ReadHeader(two, &header), 0);
  EXPECT_STREQ(header.FileName, "second.txt");
  EXPECT_EQ(header.UnpSize, 7);
  EXPECT_EQ(Process(two, PK_EXTRACT, std::nullopt, ToAnsi(At("two.txt"))), 0);
  EXPECT_EQ(ReadFile(At("two.txt")), "second!");
  // The second archive has been read and extracted meanwhile, yet the first still knows that its
  // own entry was already reported.
  EXPECT_EQ(Api().ReadHeader(one, &header), E_END_ARCHIVE);
  EXPECT_EQ(Api().CloseArchive(one), 0);
  // Closing one archive leaves the other open; a handle never comes back for another.
  EXPECT_EQ(Api().ReadHeader(two, &header), E_END_ARCHIVE);
  // Opened after the first handle was closed, so a plugin that reuses freed handle values would
  // give the old one out again here.
  const HANDLE three = OpenForList(first).handle;
  EXPECT_NE(three, one);
  EXPECT_NE(three, two);
  EXPECT_EQ(Api().CloseArchive(two), 0);
  EXPECT_EQ(Api().CloseArchive(three), 0);
}

class ListingHandMade : public HandMade {};

TEST_F(ListingHandMade, DatesAndSizesComeFromTheTextAsWritten) {
  // The stated packed size, 12345, is not the stream's, and the date has all bits set, which reads
  // as -1 when taken as signed.
  tHeaderData header = List(Write(MetadataFor("a.txt", data_, 12345, 0xFFFFFFFFu)));
  EXPECT_EQ(header.FileTime, ListedTime(-1));
  // Fixes the value itself, so that a mistake shared with ListedTime can't pass. All bits set
  // means month 15, which names no moment, hence 0 on Linux.
  EXPECT_EQ(header.FileTime, kWindows ? -1 : 0);
  EXPECT_EQ(header.PackSize, 12345);  // "CSIZE", whatever the stream's real length
  EXPECT_EQ(header.UnpSize, 5000);
  header = List(Write(MetadataFor("a.txt", data_, stream_.size(), 0x42B473C5u)));
  EXPECT_EQ(header.FileTime, ListedTime(0x42B473C5));
  if (!kWindows) {
    // The expected number is that clock time taken as UTC. Local time zones lie up to 14 hours
    // from UTC, hence the tolerance.
    EXPECT_NEAR(header.FileTime, 1369060210, 14 * 3600) << "20 May 2013 14:30:10 local time";
  }
}

TEST_F(ListingHandMade, KeysInAnyCaseAndOrderTheFirstOfTwoWinsOthersAreIgnored) {
  // Numbers come in two notations: "$" starts a hexadecimal one, so $000000000063 is 99, and "12"
  // is plain decimal. The date's low 32 bits are all set, giving -1. Both name keys differ in case
  // alone, so they count as the same key and the first is kept.
  const std::string text =
      Items({Item("csize", "$000000000063"), Item("Extra", "ignored"), Item("name", "first.txt"),
             Item("NAME", "second.txt"), Item("Size", "12"), Item("date", "$0000FFFFFFFF")});
  const tHeaderData header = List(Write(text));
  EXPECT_STREQ(header.FileName, "first.txt");
  EXPECT_EQ(header.UnpSize, 12);
  EXPECT_EQ(header.PackSize, 99);
  EXPECT_EQ(header.FileTime, ListedTime(-1));
}

TEST_F(ListingHandMade, AFrontCutShortReadsAsFarAsItGoes) {
  // The file ends inside the text; what was read still names the entry.
  const std::string text = MetadataFor("cut.txt", data_, stream_.size());
  const std::string archive = JoinArchive(text, "");
  // 7 is the length of "cut.txt", so the file stops right after the name's last letter.
  const std::size_t name_end = archive.find("cut.txt") + 7;
  WriteFile(At("cut.apl"), archive.substr(0, name_end));
  const tHeaderData header = List(At("cut.apl"));
  EXPECT_STREQ(header.FileName, "cut.txt");
  // The size was cut off along with the rest of the text and is listed as 0 rather than making the
  // open fail.
  EXPECT_EQ(header.UnpSize, 0);
}

// ReadHeader lists only the file-name part of the stored name; when there is none, the
// archive's own name without its last extension.
struct TNameCase {
  const char* label;
  friend void PrintTo(const TNameCase& value, std::ostream* out) { *out << value.label; }
  // Empty means that the metadata has no name item at all, not one with an empty value.
  std::string stored;
  // The archive's own file name, which supplies the listed name when the stored one yields nothing
  // usable.
  std::string archive;
  std::string listed;
};

class EntryNames : public HandMade, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(EntryNames, AreSafeToBuildADestinationFrom) {
  const TNameCase& c = GetParam();
  const std::string text =
      c.stored.empty() ? Items({Item("SIZE", Number(5000)), Item("CRC", Number(Crc32(data_)))})
                       : MetadataFor(c.stored, data_, stream_.size());
  const tHeaderData header = List(Write(text, c.archive));
  EXPECT_EQ(std::string(header.FileName), c.listed);
  EXPECT_EQ(std::strlen(header.FileName), c.listed.size());
}

// Backslash, slash and colon all count as separators on every platform: "a/b\\c:d.txt" leaves
// "d.txt". If the remainder is empty, "." or "..", the archive's name steps in, so "data.tar.apl"
// gives "data.tar"; a leading dot starts no extension, so ".apl" stays whole. At most 259 bytes
// are listed: 255 letters plus ".txt" just fit. Folders are removed before that cut, or 300 bytes
// of folder would push "x.txt" out.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryNames,
    ::testing::Values(
        TNameCase{"Plain", "report.txt", "a.apl", "report.txt"},
        TNameCase{"WithSpacesAndCommas", "my report, final.txt", "a.apl", "my report, final.txt"},
        TNameCase{"WindowsFolders", "C:\\Windows\\System32\\x.dll", "a.apl", "x.dll"},
        TNameCase{"ParentFolders", "..\\..\\x.dll", "a.apl", "x.dll"},
        TNameCase{"UnixFolders", "../../etc/x.conf", "a.apl", "x.conf"},
        TNameCase{"DriveRelative", "C:x.dll", "a.apl", "x.dll"},
        TNameCase{"MixedSeparators", "a/b\\c:d.txt", "a.apl", "d.txt"},
        TNameCase{"FolderOnly", "C:\\out\\", "data.tar.apl", "data.tar"},
        TNameCase{"Dot", ".", "data.tar.apl", "data.tar"},
        TNameCase{"DotDot", "..", "data.tar.apl", "data.tar"},
        TNameCase{"FolderAndDotDot", "x\\..", "data.tar.apl", "data.tar"},
        TNameCase{"Missing", "", "data.tar.apl", "data.tar"},
        TNameCase{"MissingArchiveWithoutExtension", "", "archive", "archive"},
        TNameCase{"MissingArchiveOnlyExtension", "", ".apl", ".apl"},
        TNameCase{"Of259Bytes", std::string(255, 'n') + ".txt", "a.apl",
                  std::string(255, 'n') + ".txt"},
        TNameCase{"Of300BytesCutTo259", std::string(300, 'n'), "a.apl", std::string(259, 'n')},
        // No UTF-8 (each byte continues a character that never began): cut at the limit.
        TNameCase{"Of300Bytes0x80CutTo259", std::string(300, '\x80'), "a.apl",
                  std::string(259, '\x80')},
        TNameCase{"FolderPartDoesNotCount", std::string(300, 'd') + "\\x.txt", "a.apl", "x.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ListingHandMade, ALongNameEndsWithItsZeroInTheFieldsLastByte) {
  // Filled by hand and passed to ReadHeaderInto, so that bytes the plugin leaves alone keep the
  // pattern.
  tHeaderData header;
  std::memset(&header, 0x5A, sizeof header);
  Write(MetadataFor(std::string(400, 'n'), data_, stream_.size()));
  ASSERT_NE(OpenForList(At("hand.apl")).handle, nullptr);
  ASSERT_EQ(ReadHeaderInto(header), 0);
  // The field has 260 bytes: indexes 0 to 258 take the name and 259 its zero.
  EXPECT_EQ(header.FileName[258], 'n');
  EXPECT_EQ(header.FileName[259], '\0');
  EXPECT_EQ(header.Flags, 0x5A5A5A5A) << "nothing is written beyond the name's field";
  CloseOpened();
}

TEST_F(ListingHandMade, ANameCutShortNeverEndsInsideACharacter) {
  if (kWindows) GTEST_SKIP() << "the ANSI code pages tested have one byte a character";
  std::string name;
  for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes of UTF-8
  const tHeaderData header = List(Write(MetadataFor(name, data_, stream_.size())));
  // The 259-byte limit would fall after the first byte of the 130th character, so the cut backs up
  // to 129 whole characters, 258 bytes.
  EXPECT_EQ(std::string(header.FileName), name.substr(0, 258));
}

}  // namespace
}  // namespace host
