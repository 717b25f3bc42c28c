// In-memory packing: the host hands data over in pieces and takes the archive back.
#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "host_support.h"

namespace host {
namespace {

// Packs data through the plugin's in-memory calls and checks the archive that comes back, the
// files a job keeps meanwhile and the handles it goes by. A job first takes input in pieces. A
// call with an input length of 0 ends the input and already hands out the first output; further
// calls bring the rest, then one empty piece, then MEMPACK_DONE. DoneMemPack ends the job at any
// stage, after which its handle is refused. All jobs share one temporary folder, so several tests
// list that folder to see what a job creates and removes.
const std::string kSep = kWindows ? "\\" : "/";

// Consumes one or more decimal digits at the front of `text`.
bool TakeDigits(std::string_view& text, std::size_t at_least) {
  // The cast in the loop matters: isdigit is undefined for negative values, which a plain char
  // above 127 can have.
  std::size_t count = 0;
  while (count < text.size() && std::isdigit(static_cast<unsigned char>(text[count]))) ++count;
  // The digits are taken off even when there are too few, so a caller has to give up on false and
  // not try another reading of the same view.
  text.remove_prefix(count);
  return count >= at_least;
}

bool TakeText(std::string_view& text, std::string_view expected) {
  // substr shortens the range when the text is shorter than expected, so a short text simply
  // compares unequal. On a mismatch the view stays as it was.
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

// "apl$" + a decimal number + ".$$$": an in-memory job's input file.
bool TakeInputFileName(std::string_view& text) {
  return TakeText(text, "apl$") && TakeDigits(text, 1) && TakeText(text, ".$$$");
}

// Takes its view by value, so the caller's stays whole. Nothing may follow the name: "apl$12.$$$"
// passes, while "apl$12.$$$x" and "apl$.$$$" do not.
bool IsInputFileName(std::string_view text) { return TakeInputFileName(text) && text.empty(); }

// The input file's name, " - ", a percentage with two decimals, " %".
bool IsPackingReport(std::string_view text) {
  // Each step strips what it matched, so the order follows the text, as in "apl$3.$$$ - 47.25 %".
  if (!TakeInputFileName(text) || !TakeText(text, " - ") || !TakeDigits(text, 1)) return false;
  // The decimal mark may be a point or a comma, as it differs between locales.
  if (text.empty() || (text[0] != '.' && text[0] != ',')) return false;
  text.remove_prefix(1);
  // Only two characters are offered to TakeDigits, which would otherwise swallow a third decimal.
  // In "47.255 %" the pair is "25" and the rest, "5 %", fails the comparison below.
  std::string_view decimals = text.substr(0, 2);
  // The digit check must come first: substr(2) throws when fewer than two characters are left, and
  // the check has ruled that out by then.
  return TakeDigits(decimals, 2) && decimals.empty() && text.substr(2) == " %";
}

class MemPack : public HostTest {
 protected:
  // Writes a job's archive to a file and checks that it tests sound and unpacks to `input`.
  void ExpectArchiveOf(const std::string& archive, const std::string& input,
                       const std::string& listed) {
    // The host only ever holds the archive in memory, so it goes to a file first, where the
    // ordinary reading calls can open it.
    WriteFile(At("job.apl"), archive);
    tHeaderData header{};
    EXPECT_EQ(ReadRound(At("job.apl"), PK_EXTRACT, std::nullopt, ToAnsi(At("job.out")), &header),
              0);
    EXPECT_EQ(std::string(header.FileName), listed);
    EXPECT_EQ(header.UnpSize, static_cast<int>(input.size()));
    EXPECT_EQ(ReadFile(At("job.out")), input);
    // A separate pass over the archive, since testing and extracting are different operations for
    // a host.
    EXPECT_EQ(TestArchive(At("job.apl")), 0);
  }
  // The input length stands before the input pointer here, the reverse of PackToMem's own order,
  // and the last argument is always null. Return codes are passed on unchanged.
  static int Call(int handle, int in_len, char* in, int* taken, char* out, int out_len,
                  int* written) {
    return Api().PackToMem(handle, in, in_len, taken, out, out_len, written, nullptr);
  }
};

struct TJobShape {
  const char* label;
  friend void PrintTo(const TJobShape& value, std::ostream* out) { *out << value.label; }
  // Total bytes of the job's input; 0 still has to give a valid archive.
  std::size_t input;
  // The most input offered in a single call.
  std::size_t piece;
  // Room offered for output in each call, and so the size of every archive piece but the last.
  int out_len;
};

class MemPackShapes : public MemPack, public ::testing::WithParamInterface<TJobShape> {};

TEST_P(MemPackShapes, TheArchiveArrivesInPiecesOfOutLenThenOneEmptyThenDone) {
  const TJobShape& shape = GetParam();
  const std::string input = MakeData(shape.input, TData::Text, 7);
  const TMemJob job = RunMemPack("x.tar.apl", input, shape.piece, shape.out_len);
  ASSERT_EQ(job.end, MEMPACK_DONE);
  // Even an empty input yields an archive with its metadata, so there is at least one piece with
  // data and the empty one after it.
  ASSERT_GE(job.written.size(), 2u);
  EXPECT_EQ(job.written.back(), 0) << "one call without data before MEMPACK_DONE";
  // Covers all but the last two entries, which may be shorter. An archive of 10000 bytes with room
  // for 4096 arrives as 4096, 4096, 1808 and 0; the loop checks the first two. Adding 2 to the
  // index avoids an unsigned subtraction that could wrap.
  for (std::size_t i = 0; i + 2 < job.written.size(); ++i)
    ASSERT_EQ(job.written[i], shape.out_len) << "piece " << i;
  const int last = job.written[job.written.size() - 2];
  EXPECT_GT(last, 0);
  // Equality is allowed: when the archive's length is a multiple of the room, the last piece is
  // full and the empty one still follows.
  EXPECT_LE(last, shape.out_len);
  ExpectArchiveOf(job.archive, input, "x.tar");
  const TArchiveParts parts = SplitArchive(job.archive);
  EXPECT_EQ(MetadataValue(parts.text, "NAME"), "x.tar");
  EXPECT_EQ(MetadataValue(parts.text, "ORIG"), "x.tar");
  EXPECT_EQ(MetadataValue(parts.text, "SIZE"), Number(static_cast<std::uint32_t>(input.size())));
}

// The extremes are one byte of output per call, and 1048576 bytes of room for an archive of 200000
// input bytes, which should arrive in a single piece. The last shape gives all 196609 bytes in one
// call, since its piece size is larger than the input.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MemPackShapes,
    ::testing::Values(TJobShape{"NoInputAtAll", 0, 1, 4096},
                      TJobShape{"NoInputOneByteAtATime", 0, 1, 1},
                      TJobShape{"TinyPiecesOneByteOut", 3000, 7, 1},
                      TJobShape{"ManyPiecesSmallOut", 300000, 1000, 4093},
                      TJobShape{"OutLargerThanTheArchive", 200000, 65536, 1 << 20},
                      TJobShape{"OnePieceOfSeveralBlocks", 3 * 65536 + 1, 1 << 20, 65536}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MemPack, AfterDoneEveryCallAnswersDoneAndSetsNothingUntilTheJobEnds) {
  TMemPackCalls calls("x.apl");
  ASSERT_EQ(calls.Feed("data"), MEMPACK_OK);
  ASSERT_EQ(calls.Drain().end, MEMPACK_DONE);
  char in[16] = "more";
  char out[16];
  // More input, an end of input and a negative length: once the job is done, the length must make
  // no difference.
  for (int in_len : {4, 0, -1}) {
    // A count the plugin has no reason to write, so finding -7 afterwards shows that the variable
    // was left alone.
    int taken = -7;
    int written = -7;
    EXPECT_EQ(Call(calls.Handle(), in_len, in, &taken, out, sizeof out, &written), MEMPACK_DONE);
    EXPECT_EQ(taken, -7);
    EXPECT_EQ(written, -7);
  }
  EXPECT_EQ(calls.Done(), 0);
  // Ended, its handle names no job any more.
  int taken = -7;
  int written = -7;
  // The same call answered MEMPACK_DONE before Done(), so the refusal comes from the job having
  // ended and not from the arguments.
  EXPECT_EQ(Call(calls.Handle(), 4, in, &taken, out, sizeof out, &written), E_NOT_SUPPORTED);
  EXPECT_EQ(taken, -7);
  EXPECT_EQ(written, -7);
}

TEST_F(MemPack, OutLenZeroWhileHandingOutEndsTheOutput) {
  TMemPackCalls calls("x.apl");
  const int job = calls.Handle();
  ASSERT_EQ(calls.Feed(MakeData(1000, TData::Text)), MEMPACK_OK);
  int taken = 0;
  int written = -7;
  char out[64];
  // This one call both ends the input and fills the first 10 bytes of output.
  ASSERT_EQ(Call(job, 0, nullptr, &taken, out, 10, &written), MEMPACK_OK);
  EXPECT_EQ(written, 10);
  // No room means the host wants no more: the call reports 0 bytes as the usual empty piece does,
  // and the rest of the archive is dropped.
  ASSERT_EQ(Call(job, 0, nullptr, &taken, out, 0, &written), MEMPACK_OK);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(ListTree(PluginTemp()).empty()) << "the archive goes when the output ends";
  EXPECT_EQ(Call(job, 0, nullptr, &taken, out, sizeof out, &written), MEMPACK_DONE);
}

// A host that offers data too late must see it accepted, or it might offer the same bytes for
// ever, yet the archive must not change.
TEST_F(MemPack, InputAfterTheEndOfInputIsAcknowledgedButNotPacked) {
  TMemPackCalls calls("late.apl");
  const int job = calls.Handle();
  const std::string input = MakeData(20000, TData::Text);
  ASSERT_EQ(calls.Feed(input), MEMPACK_OK);
  int taken = 0;
  int written = 0;
  char out[100];
  std::string archive;
  // From here on the job is handing out. The bytes are kept, because the final check needs the
  // archive from its very first byte.
  ASSERT_EQ(Call(job, 0, nullptr, &taken, out, sizeof out, &written), MEMPACK_OK);
  archive.append(out, static_cast<std::size_t>(written));
  std::string late = "late input";
  taken = -7;
  written = -7;
  EXPECT_EQ(
      Call(job, static_cast<int>(late.size()), late.data(), &taken, out, sizeof out, &written),
      MEMPACK_OK);
  EXPECT_EQ(taken, static_cast<int>(late.size()));
  // Nothing is handed out by this call, but that is not the empty piece that ends the output: the
  // calls after it go on where the archive stopped.
  EXPECT_EQ(written, 0);
  const TMemJob rest = calls.Drain(sizeof out);
  ASSERT_EQ(rest.end, MEMPACK_DONE);
  ExpectArchiveOf(archive + rest.archive, input, "late.tar");
}

TEST_F(MemPack, TheArchiveIsBuiltInTheTemporaryFolderUnderANewNameAfterTheTarget) {
  std::set<std::string> seen;
  std::string progress_name;
  // Runs inside the progress callback, while packing is under way. Names are gathered there
  // because the files may be gone once the job has finished.
  Progress().hook = [&](const TProgressCall& call) {
    progress_name = call.name;
    for (const std::string& name : ListTree(PluginTemp())) seen.insert(name);
  };
  // The folder in this target is never created, which lets the last check show that the plugin
  // does not create it either.
  const std::string target = ToAnsi(At("out") / "x.tar.apl");
  const TMemJob job = RunMemPack(target, MakeData(1000, TData::Text));
  ASSERT_EQ(job.end, MEMPACK_DONE);
  // The input file, and the new archive under a name of its own after the target's, never
  // the target's own: the host may be writing its target in that folder.
  const auto seen_one = [&](const auto& is_it) {
    return std::any_of(seen.begin(), seen.end(), is_it);
  };
  EXPECT_TRUE(seen_one(IsInputFileName)) << ::testing::PrintToString(seen);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // trailing dot demands something more after the target's name.
  EXPECT_TRUE(seen_one([](const std::string& name) { return name.rfind("x.tar.apl.", 0) == 0; }))
      << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.count("x.tar.apl"), 0u);
  // The codec's report names the input file.
  EXPECT_TRUE(IsPackingReport(progress_name)) << progress_name;
  EXPECT_FALSE(fs::exists(At("out")));
}

TEST_F(MemPack, EachJobGetsAHandleAndAnInputFileNameOfItsOwn) {
  std::set<std::string> names;
  std::set<int> handles;
  // The job object goes out of scope after each round, so a handle or file name used again by a
  // later job would show as a set with fewer than three members.
  for (int job = 0; job < 3; ++job) {
    TMemPackCalls calls("x.apl");
    handles.insert(calls.Handle());
    // Read before any data is fed: the input file exists as soon as the job does.
    for (const std::string& file : ListTree(PluginTemp())) names.insert(file);
  }
  // Exactly three also means that a new job brings one file and no other.
  EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_EQ(handles.size(), 3u) << "a handle given again: " << ::testing::PrintToString(handles);
  // A host takes 0 from the start call as a failure, so no job may have it for a handle.
  EXPECT_EQ(handles.count(0), 0u);
}

// A job ended early by DoneMemPack goes away with its files; its handle then names no job.
class MemPackEarlyEnd : public MemPack, public ::testing::WithParamInterface<bool> {};

TEST_P(MemPackEarlyEnd, RemovesWhatTheUnfinishedJobHeld) {
  const bool output_begun = GetParam();
  TMemPackCalls calls("first.apl");
  const int job = calls.Handle();
  // Random data hardly shrinks, so the archive is far longer than the 10 bytes taken below and the
  // job is surely unfinished.
  ASSERT_EQ(calls.Feed(MakeData(100000, TData::Random)), MEMPACK_OK);
  int taken = 0;
  int written = 0;
  char out[10];
  if (output_begun) {
    ASSERT_EQ(Call(job, 0, nullptr, &taken, out, sizeof out, &written), MEMPACK_OK);
    EXPECT_EQ(written, 10);
  }
  // Without files to remove, the empty folder found after Done() would prove nothing.
  ASSERT_FALSE(ListTree(PluginTemp()).empty());
  EXPECT_EQ(calls.Done(), 0);
  EXPECT_TRUE(ListTree(PluginTemp()).empty()) << ::testing::PrintToString(ListTree(PluginTemp()));
  EXPECT_EQ(Call(job, 0, nullptr, &taken, out, sizeof out, &written), E_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Ends, MemPackEarlyEnd, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DoneWhileHandingOut" : "DoneWhileReading");
});

// Two jobs at once on one thread, as a host with two windows or a queue runs them: the
// second starts while the first reads its input or hands its archive out, and each archive
// holds its own stream and nothing else. A job ended early takes only its own files.
struct TSideBySide {
  const char* label;
  friend void PrintTo(const TSideBySide& value, std::ostream* out) { *out << value.label; }
  bool first_hands_out;    // else the first is still reading when the second starts
  bool second_ends_early;  // DoneMemPack before its output
};

class MemPackSideBySide : public MemPack, public ::testing::WithParamInterface<TSideBySide> {};

TEST_P(MemPackSideBySide, EachArchiveHoldsItsOwnStream) {
  const TSideBySide& shape = GetParam();
  // The lengths end in a partial block, and the two inputs differ in size and kind, so data from
  // the wrong job could not go unnoticed.
  const std::string first_data = MakeData(3 * kBlockSize + 11, TData::Text, 1);
  const std::string second_data = MakeData(2 * kBlockSize + 7, TData::Random, 2);
  const std::size_t half = first_data.size() / 2;
  TMemPackCalls first("first.tar.apl");
  ASSERT_EQ(first.Feed(first_data.substr(0, half), 4096), MEMPACK_OK);
  std::string first_archive;
  if (shape.first_hands_out) {
    ASSERT_EQ(first.Feed(first_data.substr(half), 4096), MEMPACK_OK);
    char out[1000];
    int taken = 0;
    int written = 0;
    // Moves the first job to its output phase before the second starts. These bytes are kept, as
    // Drain returns only what comes after them.
    ASSERT_EQ(Call(first.Handle(), 0, nullptr, &taken, out, sizeof out, &written), MEMPACK_OK);
    first_archive.assign(out, static_cast<std::size_t>(written));
  }
  // What the first job holds on its own, to compare with once the second has come and gone.
  const std::vector<std::string> first_files = ListTree(PluginTemp());

  TMemPackCalls second("second.tar.apl");
  EXPECT_NE(second.Handle(), first.Handle());
  ASSERT_EQ(second.Feed(second_data, 5000), MEMPACK_OK);
  if (shape.second_ends_early) {
    EXPECT_EQ(second.Done(), 0);
    // Equal lists show both that the second job removed its files and that it left those of the
    // first.
    EXPECT_EQ(ListTree(PluginTemp()), first_files);
  }
  if (!shape.first_hands_out) {
    // In this case the first job gets the rest of its input only now, after the second has taken
    // all of its own or has ended.
    ASSERT_EQ(first.Feed(first_data.substr(half), 4096), MEMPACK_OK);
  }
  // Where the second job was not ended early, it is still open with its input waiting while the
  // first is emptied.
  const TMemJob first_rest = first.Drain(1000);
  ASSERT_EQ(first_rest.end, MEMPACK_DONE);
  ExpectArchiveOf(first_archive + first_rest.archive, first_data, "first.tar");
  if (shape.second_ends_early) return;
  // Its output begins only after the first job has finished, so it must not have lost anything to
  // the first one's clean-up.
  const TMemJob second_job = second.Drain(1500);
  ASSERT_EQ(second_job.end, MEMPACK_DONE);
  ExpectArchiveOf(second_job.archive, second_data, "second.tar");
}

INSTANTIATE_TEST_SUITE_P(Interleavings, MemPackSideBySide,
                         ::testing::Values(TSideBySide{"WhileTheFirstReads", false, false},
                                           TSideBySide{"WhileTheFirstHandsOut", true, false},
                                           TSideBySide{"EndedEarlyWhileTheFirstReads", false, true},
                                           TSideBySide{"EndedEarlyWhileTheFirstHandsOut", true,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The entry is named after the host's target: its last extension dropped, the one before
// replaced by ".tar"; the stored name keeps the folders, the listed one doesn't.
struct TTargetCase {
  const char* label;
  friend void PrintTo(const TTargetCase& value, std::ostream* out) { *out << value.label; }
  // The name given at the start of the job; it only names the entry and need not exist as a file.
  std::string target;
  std::string stored;
  std::string listed;
};

class MemPackNames : public MemPack, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(MemPackNames, NameTheEntryAfterTheTarget) {
  const TMemJob job = RunMemPack(GetParam().target, "named");
  ASSERT_EQ(job.end, MEMPACK_DONE);
  const TArchiveParts parts = SplitArchive(job.archive);
  // Compared with the text in the archive, where the folders are kept; the listed name is checked
  // separately through ReadHeader below.
  EXPECT_EQ(MetadataValue(parts.text, "NAME"), GetParam().stored);
  EXPECT_EQ(MetadataValue(parts.text, "ORIG"), GetParam().stored);
  ExpectArchiveOf(job.archive, "named", GetParam().listed);
}

// "a.b.c.apl" loses ".apl", then ".c" gives way to ".tar", leaving "a.b.tar"; "x" has nothing to
// drop and just gains ".tar". Only dots in the last part of the path count, so "dir.old" keeps its
// own. A leading dot starts no extension, which is why ".apl" becomes ".apl.tar".
INSTANTIATE_TEST_SUITE_P(
    Targets, MemPackNames,
    ::testing::Values(TTargetCase{"TarApl", "x.tar.apl", "x.tar", "x.tar"},
                      TTargetCase{"Apl", "x.apl", "x.tar", "x.tar"},
                      TTargetCase{"NoExtension", "x", "x.tar", "x.tar"},
                      TTargetCase{"InAFolder", kSep + "out" + kSep + "data.tgz.apl",
                                  kSep + "out" + kSep + "data.tar", "data.tar"},
                      // Windows takes "/" as a folder separator too.
                      TTargetCase{"InFoldersPartedBySlashToo",
                                  kSep + "out" + kSep + "sub/data.tgz.apl",
                                  kSep + "out" + kSep + "sub/data.tar", "data.tar"},
                      TTargetCase{"DotInTheFolderOnly", kSep + "dir.old" + kSep + "x",
                                  kSep + "dir.old" + kSep + "x.tar", "x.tar"},
                      TTargetCase{"OnlyAnExtension", ".apl", ".apl.tar", ".apl.tar"},
                      TTargetCase{"ThreeExtensions", "a.b.c.apl", "a.b.tar", "a.b.tar"},
                      TTargetCase{"WithSpaces", "my data.tar.apl", "my data.tar", "my data.tar"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace host
