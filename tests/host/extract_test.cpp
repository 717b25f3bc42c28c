// Testing and extracting the entry of an open archive.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "host_support.h"

namespace host {
namespace {

// The platform's own delimiter, for the cases that build a path as text instead of through
// fs::path.
const std::string kSep = kWindows ? "\\" : "/";

class ProcessFile : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Two full blocks and one of 17 bytes, so the tests below pass through both a full and a short
    // block.
    data_ = MakeData(2 * kBlockSize + 17, TData::Random);  // three blocks
    archive_ = PackedArchive(data_, "entry.txt", "packed.apl");
    // Packing the archive reported progress too; without this the tests that count reports would
    // count those as well.
    Progress().calls.clear();
  }
  // Opens the archive and reads its entry, as a host does before ProcessFile.
  void Open(const fs::path& archive) {
    // A failed ASSERT leaves just this helper, not the calling test, which goes on to its own
    // checks. The caller ends with CloseOpened.
    ASSERT_NE(OpenForList(archive, PK_OM_EXTRACT).handle, nullptr);
    tHeaderData header{};
    ASSERT_EQ(ReadHeaderInto(header), 0);
  }
  std::string data_;
  fs::path archive_;
};

class ProcessFileOperations : public ProcessFile, public ::testing::WithParamInterface<int> {};

TEST_P(ProcessFileOperations, OtherThanTestAndExtractDoNothing) {
  fs::create_directories(At("out"));
  Open(archive_);
  // Both ways of naming a destination are tried, the folder in DestPath and the whole path in
  // DestName. An operation the plugin doesn't act on is answered with success, not with an error.
  EXPECT_EQ(Process(GetParam(), ToAnsi(At("out")), "entry.txt"), 0);
  EXPECT_EQ(Process(GetParam(), std::nullopt, ToAnsi(At("out") / "entry.txt")), 0);
  CloseOpened();
  EXPECT_TRUE(ListTree(At("out")).empty());
  EXPECT_TRUE(Progress().calls.empty());
}

// PK_SKIP is the one real operation here; the others are numbers outside the defined ones,
// negative and large included.
INSTANTIATE_TEST_SUITE_P(Operations, ProcessFileOperations, ::testing::Values(PK_SKIP, 3, -1, 1000),
                         [](const auto& info) {
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Op" + std::to_string(info.param);
                         });

// Nothing is written for a test, so its reports name the archive itself.
TEST_F(ProcessFile, TestingASoundArchiveWritesNothingAndReportsTheArchive) {
  std::set<std::string> seen;  // in the temporary folder and the test's own, at each report
  // Looking at every report catches files that exist just while the operation runs; a listing
  // afterwards would miss any that were removed again.
  Progress().hook = [&](const TProgressCall&) {
    for (const std::string& name : ListTree(PluginTemp())) seen.insert("temp/" + name);
    for (const std::string& name : ListTree(Dir())) seen.insert(name);
  };
  EXPECT_EQ(TestArchive(archive_), 0);
  // One report for each of the three blocks.
  ASSERT_EQ(Progress().calls.size(), 3u);
  int counted = 0;
  for (const TProgressCall& call : Progress().calls) {
    EXPECT_EQ(FromAnsi(call.name), archive_);
    counted += call.size;
  }
  // The reported sizes count packed bytes, so together they give the length of the archive's
  // stream, not of data_.
  EXPECT_EQ(counted, static_cast<int>(SplitArchive(ReadFile(archive_)).stream.size()));
  // Just the source and the archive were ever there: a name starting with "temp/" or a new one in
  // the folder would make the sets differ.
  EXPECT_EQ(seen, (std::set<std::string>{"entry.txt", "packed.apl"}));
}

// Extraction reads the blocks straight from the archive: the only new file while it runs
// is the one beside the target.
TEST_F(ProcessFile, ExtractingWritesOnlyTheFileBesideTheTarget) {
  std::set<std::string> seen;
  Progress().hook = [&](const TProgressCall&) {
    for (const std::string& name : ListTree(PluginTemp())) seen.insert("temp/" + name);
    for (const std::string& name : ListTree(Dir())) seen.insert(name);
  };
  EXPECT_EQ(ExtractTo(archive_, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
  // Fatal, because the checks below index three names. It also shows that out.txt itself was not
  // there at any report: the data stands under another name until the blocks are done.
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
  // A set is in sorted order, so each name has a known place: "entry.txt", then what starts with
  // "out.txt.", then "packed.apl".
  std::vector<std::string> names(seen.begin(), seen.end());
  EXPECT_EQ(names[0], "entry.txt");
  // Searching backwards from position 0 can match just at the start, so this asks whether the name
  // begins with "out.txt.".
  EXPECT_EQ(names[1].rfind("out.txt.", 0), 0u) << names[1];
  EXPECT_EQ(names[2], "packed.apl");
}

struct TDestination {
  const char* label;
  friend void PrintTo(const TDestination& value, std::ostream* out) { *out << value.label; }
  // DestPath (or none) and DestName for the test's folder.
  std::function<std::pair<std::optional<std::string>, std::string>(const fs::path&)> make;
};

class ProcessFileDestinations : public ProcessFile,
                                public ::testing::WithParamInterface<TDestination> {};

// Every form must lead to the same file, out/a.txt, so one set of checks serves them all.
TEST_P(ProcessFileDestinations, AreFormedFromDestPathAndDestName) {
  fs::create_directories(At("out"));
  const auto [dest_path, dest_name] = GetParam().make(Dir());
  Open(archive_);
  EXPECT_EQ(Process(PK_EXTRACT, dest_path, dest_name), 0);
  CloseOpened();
  // The exact listing also shows that no "sub" folder was made on the way.
  EXPECT_EQ(ListTree(At("out")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(At("out") / "a.txt"), data_);
  // Progress names the destination as formed.
  ASSERT_FALSE(Progress().calls.empty());
  EXPECT_EQ(FromAnsi(Progress().calls.front().name), At("out") / "a.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProcessFileDestinations,
    ::testing::Values(
        TDestination{"NoDestPathDestNameIsTheFile",
                     [](const fs::path& dir) {
                       return std::make_pair(std::optional<std::string>(),
                                             ToAnsi(dir / "out" / "a.txt"));
                     }},
        TDestination{"DestPathWithoutDelimiterDropsTheFoldersOfDestName",
                     [](const fs::path& dir) {
                       // "out" and "sub/a.txt" give out/a.txt: the missing delimiter is put in and
                       // just the last part of DestName is kept.
                       return std::make_pair(std::optional<std::string>(ToAnsi(dir / "out")),
                                             "sub" + kSep + "a.txt");
                     }},
        TDestination{"DestPathDropsFoldersOfDestNamePartedBySlash",
                     [](const fs::path& dir) {
                       return std::make_pair(std::optional<std::string>(ToAnsi(dir / "out")),
                                             std::string("sub/a.txt"));
                     }},
        TDestination{"DestPathWithDelimiter",
                     [](const fs::path& dir) {
                       // The delimiter is already there, and the result must still be out/a.txt.
                       return std::make_pair(std::optional<std::string>(ToAnsi(dir / "out") + kSep),
                                             std::string("a.txt"));
                     }},
        TDestination{"DestPathAndAFullDestName",
                     [](const fs::path& dir) {
                       // DestPath wins even over a full path: the "elsewhere" folder is dropped
                       // and is never created by the test.
                       return std::make_pair(std::optional<std::string>(ToAnsi(dir / "out")),
                                             ToAnsi(dir / "elsewhere" / "a.txt"));
                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// Windows takes "/" as a separator too: the archive's name follows the last "/" there.
TEST_F(ProcessFile, AnArchivePathPartedBySlashIsTestedAndExtracted) {
  // Joined with += because / would put in the platform's preferred delimiter, which on Windows is
  // a backslash.
  fs::path slashed = archive_.parent_path();
  slashed += "/";
  slashed += archive_.filename();
  EXPECT_EQ(TestArchive(slashed), 0);
  EXPECT_EQ(ExtractTo(slashed, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
}

TEST_F(ProcessFile, AReadOnlyFileAtTheTargetIsReplaced) {
  WriteFile(At("target.txt"), "old and read-only");
  MakeReadOnly(At("target.txt"));
  EXPECT_EQ(ExtractTo(archive_, At("target.txt")), 0);
  EXPECT_EQ(ReadFile(At("target.txt")), data_);
  // The new file doesn't take over the attribute of the one it replaces. Compare the failed
  // extraction below, where the old file keeps it.
  EXPECT_FALSE(IsReadOnly(At("target.txt")));
}

// Files of another process under the names an operation might have chosen, in the
// temporary folder and beside the target, are neither used nor removed.
TEST_F(ProcessFile, FilesOfOthersUnderLikelyTemporaryNamesAreLeftAlone) {
  const std::vector<fs::path> others = {PluginTemp() / "packed.apl.tmp", PluginTemp() / "apl.$$$",
                                        At("out.txt.tmp")};
  for (const fs::path& other : others) {
    WriteFile(other, "another's");
    MakeReadOnly(other);
  }
  // A folder holds one of the names as well, since a name can be taken by something that can't be
  // opened as a file.
  fs::create_directories(PluginTemp() / "apl.0.$$$");
  EXPECT_EQ(TestArchive(archive_), 0);
  EXPECT_EQ(ExtractTo(archive_, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
  for (const fs::path& other : others) {
    EXPECT_EQ(ReadFile(other), "another's") << other;
    EXPECT_TRUE(IsReadOnly(other)) << other;
    RemoveTree(other);
  }
  // The folder made above is all that remains, so the operations left nothing of their own in the
  // temporary folder.
  EXPECT_EQ(ListTree(PluginTemp()), std::vector<std::string>{"apl.0.$$$"});
  // The temporary folder is shared with other tests, and those that list it would see this as a
  // file of the plugin.
  RemoveTree(PluginTemp() / "apl.0.$$$");
}

class ProcessFileHandMade : public HandMade {};

TEST_F(ProcessFileHandMade, AStoredCrcThatDiffersAnswers13AndKeepsWhatWasThere) {
  const fs::path archive = Write(Items(
      {Item("NAME", "a.txt"), Item("SIZE", Number(5000)), Item("CRC", Number(Crc32(data_) ^ 1))}));
  EXPECT_EQ(TestArchive(archive), E_BAD_ARCHIVE);
  EXPECT_EQ(ExtractTo(archive, At("new.txt")), E_BAD_ARCHIVE);
  EXPECT_FALSE(fs::exists(At("new.txt")));
  // The second round has something to lose: a file at the target must keep both its bytes and its
  // read-only attribute when the CRC fails.
  WriteFile(At("out.txt"), "was here before");
  MakeReadOnly(At("out.txt"));
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), E_BAD_ARCHIVE);
  EXPECT_EQ(ReadFile(At("out.txt")), "was here before");
  EXPECT_TRUE(IsReadOnly(At("out.txt")));
  // An exact listing, so a partly written file left beside either target would fail here.
  EXPECT_EQ(ListTree(Dir()),
            (std::vector<std::string>{"hand.apl", "out.txt", "seed.apl", "seed.txt"}));
}

struct TStoredDate {
  const char* label;
  friend void PrintTo(const TStoredDate& value, std::ostream* out) { *out << value.label; }
  // A DOS date and time: the date in the high 16 bits, the time in the low ones. In 0x42B473C5 the
  // date 0x42B4 is year 33 after 1980, month 5, day 20.
  std::uint32_t date;
  bool restored;  // else the file keeps the time it was written at
};

class ProcessFileDates : public HandMade, public ::testing::WithParamInterface<TStoredDate> {};

TEST_P(ProcessFileDates, TheExtractedFileGetsTheStoredDateWhereItNamesAMoment) {
  const fs::path archive = Write(MetadataFor("a.txt", data_, stream_.size(), GetParam().date));
  const auto before = fs::file_time_type::clock::now();
  // A date that names no moment is no reason to fail: the data is still extracted whole.
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
  if (GetParam().restored) {
    // Compared as unsigned, since dates from 2044 on (1980 + 64) set the top bit and would be
    // negative as signed numbers.
    EXPECT_EQ(static_cast<std::uint32_t>(FileAgeDos(At("out.txt"))), GetParam().date);
  } else {
    const auto age = fs::last_write_time(At("out.txt")) - before;
    // The lower bound is a minute before the start because a file system's clock may be coarser
    // than, or slightly behind, the one read above.
    EXPECT_GT(age, -std::chrono::minutes(1));
    EXPECT_LT(age, std::chrono::minutes(10));
  }
  // Testing leaves no file to date.
  EXPECT_EQ(TestArchive(archive), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ProcessFileDates,
    ::testing::Values(TStoredDate{"May2013", 0x42B473C5, true},         // 20 May 2013 14:30:10
                      TStoredDate{"FirstDosMoment", 0x00210000, true},  // 1 Jan 1980 00:00:00
                      TStoredDate{"LastDosMoment", 0xFF9FBF7D, true},   // 31 Dec 2107 23:59:58
                      TStoredDate{"Leap", 0x505D0000, true},            // 29 Feb 2020
                      TStoredDate{"Unknown", 0xFFFFFFFF, false},        // -1: the writer had none
                      TStoredDate{"Zero", 0, false},                    // month 0, day 0
                      TStoredDate{"February30", 0x425E0000, false},
                      TStoredDate{"Hour24", 0x42B4C000, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ProcessFile, ARoundTripKeepsTheSourcesDate) {
  const fs::path source = At("dated.txt");
  WriteFile(source, data_);
  // 400 days back, so a file that merely kept the time of its extraction could not match.
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(24 * 400));
  ASSERT_EQ(PackFile(At("dated.apl"), source), 0);
  fs::create_directories(At("out"));
  ASSERT_EQ(ExtractTo(At("dated.apl"), At("out") / "dated.txt"), 0);
  // Without this, a failure to read both dates would give -1 twice and pass the comparison below.
  EXPECT_NE(FileAgeDos(source), -1);
  EXPECT_EQ(FileAgeDos(At("out") / "dated.txt"), FileAgeDos(source));
}

TEST_F(ProcessFileHandMade, TheStreamRunsToTheEndOfTheFileWhateverCsizeSays) {
  // A CSIZE of 3 is far less than the stream's real length; a reader that trusted it would stop
  // inside the first block's length.
  const fs::path archive = Write(MetadataFor("a.txt", data_, 3));
  EXPECT_EQ(TestArchive(archive), 0);
  EXPECT_EQ(ExtractTo(archive, At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
}

TEST_F(ProcessFile, WithoutAReadHeaderOfTheOpenArchiveAnswersBadData) {
  ASSERT_NE(OpenForList(archive_).handle, nullptr);
  // Opening alone is not enough: the values that test and extraction check against come from
  // ReadHeader.
  EXPECT_EQ(Process(PK_TEST, std::nullopt, ""), E_BAD_DATA);
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), E_BAD_DATA);
  EXPECT_FALSE(fs::exists(At("out.txt")));

  // The values another archive's ReadHeader left don't count for the archive opened since.
  const fs::path other = PackedArchive("other", "other.txt", "other.apl");
  Open(archive_);
  // Opened while archive_'s header has been read, and without a ReadHeader of its own. If the old
  // values still counted, the next call would not be refused.
  ASSERT_NE(OpenForList(other).handle, nullptr);
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), E_BAD_DATA);
  EXPECT_FALSE(fs::exists(At("out.txt")));
  tHeaderData header{};
  ASSERT_EQ(ReadHeaderInto(header), 0);
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), 0);
  // The refusal before did no harm: once its header is read, the same open archive extracts its
  // own data, not that of archive_.
  EXPECT_EQ(ReadFile(At("out.txt")), "other");
  CloseOpened();
}

TEST_F(ProcessFile, PackingInBetweenLeavesTheOpenArchiveAlone) {
  Open(archive_);
  WriteFile(At("new.txt"), "new");
  // Runs between ReadHeader and Process, where any state that packing shared with the open archive
  // would be overwritten.
  ASSERT_EQ(PackFile(At("new.apl"), At("new.txt")), 0);
  EXPECT_EQ(Process(PK_TEST, std::nullopt, ""), 0);
  // One ReadHeader serves both the test and the extraction that follows it.
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data_);
  CloseOpened();
}

}  // namespace
}  // namespace host
