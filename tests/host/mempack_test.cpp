// In-memory packing: the host hands data over in pieces and takes the archive back.
#include <cctype>
#include <set>
#include <string_view>

#include "host_support.h"

namespace host {
namespace {

const std::string kSep = kWindows ? "\\" : "/";

// Consumes one or more decimal digits at the front of `text`.
bool TakeDigits(std::string_view& text, std::size_t at_least) {
  std::size_t count = 0;
  while (count < text.size() && std::isdigit(static_cast<unsigned char>(text[count]))) ++count;
  text.remove_prefix(count);
  return count >= at_least;
}

bool TakeText(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

// "apl$" + a decimal number + ".$$$": an in-memory job's input file.
bool TakeInputFileName(std::string_view& text) {
  return TakeText(text, "apl$") && TakeDigits(text, 1) && TakeText(text, ".$$$");
}

bool IsInputFileName(std::string_view text) { return TakeInputFileName(text) && text.empty(); }

// The input file's name, " - ", a percentage with two decimals, " %".
bool IsPackingReport(std::string_view text) {
  if (!TakeInputFileName(text) || !TakeText(text, " - ") || !TakeDigits(text, 1)) return false;
  if (text.empty() || (text[0] != '.' && text[0] != ',')) return false;
  text.remove_prefix(1);
  std::string_view decimals = text.substr(0, 2);
  return TakeDigits(decimals, 2) && decimals.empty() && text.substr(2) == " %";
}

class MemPack : public HostTest {
 protected:
  // Writes a job's archive to a file and checks that it tests sound and unpacks to `input`.
  void ExpectArchiveOf(const std::string& archive, const std::string& input,
                       const std::string& listed) {
    WriteFile(At("job.apl"), archive);
    tHeaderData header{};
    EXPECT_EQ(ReadRound(At("job.apl"), PK_EXTRACT, std::nullopt, ToAnsi(At("job.out")), &header),
              0);
    EXPECT_EQ(std::string(header.FileName), listed);
    EXPECT_EQ(header.UnpSize, static_cast<int>(input.size()));
    EXPECT_EQ(ReadFile(At("job.out")), input);
    EXPECT_EQ(TestArchive(At("job.apl")), 0);
  }
  static int Call(int in_len, char* in, int* taken, char* out, int out_len, int* written) {
    return Api().PackToMem(777, in, in_len, taken, out, out_len, written, nullptr);
  }
};

struct TJobShape {
  const char* label;
  friend void PrintTo(const TJobShape& value, std::ostream* out) { *out << value.label; }
  std::size_t input;
  std::size_t piece;
  int out_len;
};

class MemPackShapes : public MemPack, public ::testing::WithParamInterface<TJobShape> {};

TEST_P(MemPackShapes, TheArchiveArrivesInPiecesOfOutLenThenOneEmptyThenDone) {
  const TJobShape& shape = GetParam();
  const std::string input = MakeData(shape.input, TData::Text, 7);
  const TMemJob job = RunMemPack("x.tar.apl", input, shape.piece, shape.out_len);
  ASSERT_EQ(job.end, MEMPACK_DONE);
  ASSERT_GE(job.written.size(), 2u);
  EXPECT_EQ(job.written.back(), 0) << "one call without data before MEMPACK_DONE";
  for (std::size_t i = 0; i + 2 < job.written.size(); ++i)
    ASSERT_EQ(job.written[i], shape.out_len) << "piece " << i;
  const int last = job.written[job.written.size() - 2];
  EXPECT_GT(last, 0);
  EXPECT_LE(last, shape.out_len);
  ExpectArchiveOf(job.archive, input, "x.tar");
  const TArchiveParts parts = SplitArchive(job.archive);
  EXPECT_EQ(MetadataValue(parts.text, "NAME"), "x.tar");
  EXPECT_EQ(MetadataValue(parts.text, "ORIG"), "x.tar");
  EXPECT_EQ(MetadataValue(parts.text, "SIZE"), Number(static_cast<std::uint32_t>(input.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MemPackShapes,
    ::testing::Values(TJobShape{"NoInputAtAll", 0, 1, 4096},
                      TJobShape{"NoInputOneByteAtATime", 0, 1, 1},
                      TJobShape{"TinyPiecesOneByteOut", 3000, 7, 1},
                      TJobShape{"ManyPiecesSmallOut", 300000, 1000, 4093},
                      TJobShape{"OutLargerThanTheArchive", 200000, 65536, 1 << 20},
                      TJobShape{"OnePieceOfSeveralBlocks", 3 * 65536 + 1, 1 << 20, 65536}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MemPack, AfterDoneEveryCallAnswersDoneAndSetsNothing) {
  const TMemJob job = RunMemPack("x.apl", "data");
  ASSERT_EQ(job.end, MEMPACK_DONE);
  char in[16] = "more";
  char out[16];
  for (int in_len : {4, 0, -1}) {
    int taken = -7;
    int written = -7;
    EXPECT_EQ(Call(in_len, in, &taken, out, sizeof out, &written), MEMPACK_DONE);
    EXPECT_EQ(taken, -7);
    EXPECT_EQ(written, -7);
  }
  EXPECT_EQ(Api().DoneMemPack(777), 0);
  int taken = -7;
  int written = -7;
  EXPECT_EQ(Call(4, in, &taken, out, sizeof out, &written), MEMPACK_DONE);
  EXPECT_EQ(taken, -7);
}

TEST_F(MemPack, OutLenZeroWhileHandingOutEndsTheOutput) {
  TText name("x.apl");
  ASSERT_EQ(Api().StartMemPack(0, name.get()), 777);
  std::string input = MakeData(1000, TData::Text);
  int taken = 0;
  int written = -7;
  char out[64];
  ASSERT_EQ(Call(1000, input.data(), &taken, out, sizeof out, &written), MEMPACK_OK);
  ASSERT_EQ(Call(0, nullptr, &taken, out, 10, &written), MEMPACK_OK);
  EXPECT_EQ(written, 10);
  ASSERT_EQ(Call(0, nullptr, &taken, out, 0, &written), MEMPACK_OK);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(ListTree(PluginTemp()).empty()) << "the archive goes when the output ends";
  EXPECT_EQ(Call(0, nullptr, &taken, out, sizeof out, &written), MEMPACK_DONE);
  EXPECT_EQ(Api().DoneMemPack(777), 0);
}

TEST_F(MemPack, InputAfterTheEndOfInputIsAcknowledgedButNotPacked) {
  TText name("late.apl");
  ASSERT_EQ(Api().StartMemPack(0, name.get()), 777);
  std::string input = MakeData(20000, TData::Text);
  int taken = 0;
  int written = 0;
  char out[100];
  ASSERT_EQ(Call(static_cast<int>(input.size()), input.data(), &taken, out, sizeof out, &written),
            MEMPACK_OK);
  std::string archive;
  ASSERT_EQ(Call(0, nullptr, &taken, out, sizeof out, &written), MEMPACK_OK);
  archive.append(out, static_cast<std::size_t>(written));
  std::string late = "late input";
  taken = -7;
  written = -7;
  EXPECT_EQ(Call(static_cast<int>(late.size()), late.data(), &taken, out, sizeof out, &written),
            MEMPACK_OK);
  EXPECT_EQ(taken, static_cast<int>(late.size()));
  EXPECT_EQ(written, 0);
  for (;;) {
    written = -7;
    const int answer = Call(0, nullptr, &taken, out, sizeof out, &written);
    ASSERT_NE(answer, -1);
    if (answer == MEMPACK_DONE) break;
    ASSERT_EQ(answer, MEMPACK_OK);
    archive.append(out, static_cast<std::size_t>(written));
  }
  EXPECT_EQ(Api().DoneMemPack(777), 0);
  ExpectArchiveOf(archive, input, "late.tar");
}

TEST_F(MemPack, TheArchiveIsBuiltInTheTemporaryFolderUnderANewNameAfterTheTarget) {
  std::set<std::string> seen;
  std::string progress_name;
  Progress().hook = [&](const TProgressCall& call) {
    progress_name = call.name;
    for (const std::string& name : ListTree(PluginTemp())) seen.insert(name);
  };
  const std::string target = ToAnsi(At("out") / "x.tar.apl");
  const TMemJob job = RunMemPack(target, MakeData(1000, TData::Text));
  ASSERT_EQ(job.end, MEMPACK_DONE);
  // The input file and the new archive, which the block stream goes straight into.
  ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
  std::vector<std::string> names(seen.begin(), seen.end());
  const std::string input_file = names[0];
  EXPECT_EQ(names[1].rfind("x.tar.apl.", 0), 0u) << names[1];
  EXPECT_NE(names[1], "x.tar.apl");
  EXPECT_TRUE(IsInputFileName(input_file)) << input_file;
  // The codec's report names the input file.
  EXPECT_TRUE(IsPackingReport(progress_name)) << progress_name;
  EXPECT_FALSE(fs::exists(At("out")));
}

TEST_F(MemPack, EachJobDrawsAFreshInputFileName) {
  std::set<std::string> names;
  for (int job = 0; job < 3; ++job) {
    TText name("x.apl");
    ASSERT_EQ(Api().StartMemPack(0, name.get()), 777);
    for (const std::string& file : ListTree(PluginTemp())) names.insert(file);
    EXPECT_EQ(Api().DoneMemPack(777), 0);
  }
  EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
}

// A job ended early goes away with its files: by DoneMemPack, or by the next StartMemPack.
struct TEarlyEnd {
  const char* label;
  friend void PrintTo(const TEarlyEnd& value, std::ostream* out) { *out << value.label; }
  bool output_begun;
  bool by_new_job;
};

class MemPackEarlyEnd : public MemPack, public ::testing::WithParamInterface<TEarlyEnd> {};

TEST_P(MemPackEarlyEnd, RemovesWhatTheUnfinishedJobHeld) {
  TText name("first.apl");
  ASSERT_EQ(Api().StartMemPack(0, name.get()), 777);
  std::string input = MakeData(100000, TData::Random);
  int taken = 0;
  int written = 0;
  char out[10];
  ASSERT_EQ(Call(static_cast<int>(input.size()), input.data(), &taken, out, sizeof out, &written),
            MEMPACK_OK);
  if (GetParam().output_begun) {
    ASSERT_EQ(Call(0, nullptr, &taken, out, sizeof out, &written), MEMPACK_OK);
    EXPECT_EQ(written, 10);
  }
  ASSERT_FALSE(ListTree(PluginTemp()).empty());
  if (!GetParam().by_new_job) {
    EXPECT_EQ(Api().DoneMemPack(777), 0);
    EXPECT_TRUE(ListTree(PluginTemp()).empty()) << ::testing::PrintToString(ListTree(PluginTemp()));
    EXPECT_EQ(Call(0, nullptr, &taken, out, sizeof out, &written), MEMPACK_DONE);
    return;
  }
  const TMemJob second = RunMemPack("second.apl", "the second job");
  ASSERT_EQ(second.end, MEMPACK_DONE);
  ExpectArchiveOf(second.archive, "the second job", "second.tar");
}

INSTANTIATE_TEST_SUITE_P(Ends, MemPackEarlyEnd,
                         ::testing::Values(TEarlyEnd{"DoneWhileReading", false, false},
                                           TEarlyEnd{"DoneWhileHandingOut", true, false},
                                           TEarlyEnd{"NewJobWhileReading", false, true},
                                           TEarlyEnd{"NewJobWhileHandingOut", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The entry is named after the host's target: its last extension dropped, the one before
// replaced by ".tar"; the stored name keeps the folders, the listed one doesn't.
struct TTargetCase {
  const char* label;
  friend void PrintTo(const TTargetCase& value, std::ostream* out) { *out << value.label; }
  std::string target;
  std::string stored;
  std::string listed;
};

class MemPackNames : public MemPack, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(MemPackNames, NameTheEntryAfterTheTarget) {
  const TMemJob job = RunMemPack(GetParam().target, "named");
  ASSERT_EQ(job.end, MEMPACK_DONE);
  const TArchiveParts parts = SplitArchive(job.archive);
  EXPECT_EQ(MetadataValue(parts.text, "NAME"), GetParam().stored);
  EXPECT_EQ(MetadataValue(parts.text, "ORIG"), GetParam().stored);
  ExpectArchiveOf(job.archive, "named", GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, MemPackNames,
    ::testing::Values(TTargetCase{"TarApl", "x.tar.apl", "x.tar", "x.tar"},
                      TTargetCase{"Apl", "x.apl", "x.tar", "x.tar"},
                      TTargetCase{"NoExtension", "x", "x.tar", "x.tar"},
                      TTargetCase{"InAFolder", kSep + "out" + kSep + "data.tgz.apl",
                                  kSep + "out" + kSep + "data.tar", "data.tar"},
                      TTargetCase{"DotInTheFolderOnly", kSep + "dir.old" + kSep + "x",
                                  kSep + "dir.old" + kSep + "x.tar", "x.tar"},
                      TTargetCase{"OnlyAnExtension", ".apl", ".apl.tar", ".apl.tar"},
                      TTargetCase{"WithSpaces", "my data.tar.apl", "my data.tar", "my data.tar"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace host
