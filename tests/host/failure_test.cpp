// What a failure answers at each entry point, and that it leaves nothing behind: the
// plugin's temporary folder is checked after every test, the test's own folders here.
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>

#include "host_support.h"

#ifndef HOST_INCOMPLETE_APLIB
#error "HOST_INCOMPLETE_APLIB names the incomplete library's file"
#endif

namespace host {
namespace {

using namespace std::string_literals;

// Joins paths that tests build as plain strings, such as the "." detour and the long in-memory
// target, where the exact spelling matters.
const std::string kSep = kWindows ? "\\" : "/";

// Gives a test a folder holding exactly entry.txt and packed.apl. The expected lists below start
// from these two names, so a file added in SetUp has to be added to those lists too.
class Failures : public HostTest {
 protected:
  void SetUp() override {
    // Runs first because it resets the configured block size to 65536, on which the number of
    // blocks in packed.apl depends.
    HostTest::SetUp();
    // The tail of 17 bytes makes a short third block. The damage cases below need a second length
    // field to cut into and a last block to shorten.
    data_ = MakeData(2 * kBlockSize + 17, TData::Random);  // three blocks
    archive_ = PackedArchive(data_, "entry.txt", "packed.apl");
    // Packing the sample has already reported progress; dropping those calls leaves a test with
    // its own.
    Progress().calls.clear();
  }
  // The tests compare the whole listing, so a leftover file and a vanished one both fail. Names
  // are relative to Dir(), folders are listed too, and "/" separates the parts on both platforms.
  std::vector<std::string> Left() const { return ListTree(Dir()); }
  std::string data_;
  fs::path archive_;
};

// --- the archive can't be opened: E_EOPEN -------------------------------------------------

TEST_F(Failures, AnArchiveDeletedAfterOpeningAnswersEOpen) {
  // Opening succeeds while the file is still there, so the error has to come from the later call
  // that needs the file again.
  ASSERT_NE(OpenForList(archive_).handle, nullptr);
  fs::remove(archive_);
  tHeaderData header{};
  EXPECT_EQ(ReadHeaderInto(header), E_EOPEN);
  // The failed read doesn't end the archive: the handle from the open still has to be closed.
  CloseOpened();
}

TEST_F(Failures, AnArchiveDeletedAfterReadHeaderAnswersEOpenForTestAndExtract) {
  ASSERT_NE(OpenForList(archive_).handle, nullptr);
  tHeaderData header{};
  ASSERT_EQ(ReadHeaderInto(header), 0);
  // Removed only after the header was read, so both calls below get as far as needing the packed
  // data. On Linux a file kept open would stay readable after removal, so E_EOPEN also shows that
  // the archive is opened again by its path.
  fs::remove(archive_);
  EXPECT_EQ(Process(PK_TEST, std::nullopt, ""), E_EOPEN);
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), E_EOPEN);
  CloseOpened();
  EXPECT_EQ(Left(), std::vector<std::string>{"entry.txt"});
}

// Each attempt meets a file another program holds without sharing: the archive while it
// is listed, or tested and extracted; the source of a packing; the target of an
// extraction; the archive a packing would replace. None changes any file.
TEST_F(Failures, AFileHeldByAnotherProgramAnswersEOpenOrECreateAndNothingChanges) {
  // One row of the table: prepare runs while the file is still free, run makes the calls while it
  // is held, and each answer from run must equal code. The answers come as a vector because one
  // row makes two calls.
  struct TAttempt {
    const char* title;
    fs::path held;
    std::function<void()> prepare;  // before the file is held
    std::function<std::vector<int>()> run;
    int code;
  };
  // Serves both as a preparation step, where it must succeed, and as the call under test, where it
  // must fail. The header is a fresh one per call.
  const auto header = [this] {
    tHeaderData read{};
    return ReadHeaderInto(read);
  };
  // The rows hold lambdas, so nothing here touches the plugin until the loop runs them. A held
  // file that would be read gives E_EOPEN; one that would be written gives E_ECREATE.
  const TAttempt attempts[] = {
      {"listing the archive", archive_, [&] { ASSERT_NE(OpenForList(archive_).handle, nullptr); },
       [&] { return std::vector<int>{header()}; }, E_EOPEN},
      {"testing and extracting the archive", archive_,
       [&] {
         ASSERT_NE(OpenForList(archive_).handle, nullptr);
         ASSERT_EQ(header(), 0);
       },
       [&] {
         return std::vector<int>{Process(PK_TEST, std::nullopt, ""),
                                 Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt")))};
       },
       E_EOPEN},
      {"packing the source", At("entry.txt"), [] {},
       [&] { return std::vector<int>{PackFile(At("new.apl"), At("entry.txt"))}; }, E_EOPEN},
      {"extracting over the target", At("kept.txt"), [] {},
       [&] { return std::vector<int>{ExtractTo(archive_, At("kept.txt"))}; }, E_ECREATE},
      {"packing over the archive", archive_, [] {},
       [&] { return std::vector<int>{PackFile(archive_, At("entry.txt"))}; }, E_ECREATE},
  };
  // The extraction target has to exist beforehand: a file that isn't there can't be held, and its
  // known text shows later whether the failed extraction touched it.
  WriteFile(At("kept.txt"), "kept");
  const std::string archive_bytes = ReadFile(archive_);
  for (const TAttempt& attempt : attempts) {
    attempt.prepare();
    {
      // The hold ends with this block. The checks after it read the same files, which a hold
      // without sharing would prevent.
      THeldFile held(attempt.held);
      if (!held.Held()) GTEST_SKIP() << "only Windows enforces share modes";
      for (int code : attempt.run()) EXPECT_EQ(code, attempt.code) << attempt.title;
    }
    CloseOpened();
    EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "kept.txt", "packed.apl"}))
        << attempt.title;
    EXPECT_EQ(ReadFile(At("kept.txt")), "kept") << attempt.title;
    EXPECT_EQ(ReadFile(At("entry.txt")), data_) << attempt.title;
    EXPECT_EQ(ReadFile(archive_), archive_bytes) << attempt.title;
  }
}

// --- a file can't be created: E_ECREATE ---------------------------------------------------

TEST_F(Failures, ADestinationOrArchiveInAMissingFolderAnswersECreate) {
  // Three ways to reach a folder that doesn't exist: a full destination name, a separate DestPath
  // joined with a name, and the archive's own path.
  const std::pair<const char*, std::function<int()>> attempts[] = {
      {"extracting to a missing folder",
       [&] { return ExtractTo(archive_, At("missing") / "out.txt"); }},
      {"extracting to a missing DestPath",
       [&] { return ReadRound(archive_, PK_EXTRACT, ToAnsi(At("missing")), "out.txt"); }},
      {"packing into a missing folder",
       [&] { return PackFile(At("missing") / "new.apl", At("entry.txt")); }},
  };
  for (const auto& [title, attempt] : attempts) {
    EXPECT_EQ(attempt(), E_ECREATE) << title;
    // The list also proves that the plugin didn't create the folder "missing" on the way.
    EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"})) << title;
  }
  EXPECT_EQ(ReadFile(At("entry.txt")), data_);
}

TEST_F(Failures, AnArchivePathThatIsTheSourceItselfAnswersECreate) {
  // Opening the archive for writing before noticing the clash would empty the source, so its
  // content is compared after the refusal.
  EXPECT_EQ(PackFile(At("entry.txt"), At("entry.txt")), E_ECREATE);
  EXPECT_EQ(ReadFile(At("entry.txt")), data_);
  // Spelled differently, it is still the source.
  const std::string detour = ToAnsi(Dir()) + kSep + "." + kSep + "entry.txt";
  EXPECT_EQ(PackFilesRaw(detour, ToAnsi(Dir()), "entry.txt"), E_ECREATE);
  EXPECT_EQ(ReadFile(At("entry.txt")), data_);
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

TEST_F(Failures, AConfigurationFileThatCantBeWrittenAnswersECreate) {
  // The folder "missing" isn't there, so the configuration file can't be made in it. Packing fails
  // for that reason alone: source and archive folder are both fine.
  UseConfigFolder(Api(), At("missing") / "wincmd.ini");
  EXPECT_EQ(PackFile(At("new.apl"), At("entry.txt")), E_ECREATE);
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

TEST_F(Failures, AFolderWhereTheDestinationOrArchiveShouldBeAnswersECreateAndStays) {
  // The inner folder makes "taken" non-empty, so the final list shows that its content survived as
  // well as the folder itself.
  fs::create_directories(At("taken") / "inside");
  EXPECT_EQ(ExtractTo(archive_, At("taken")), E_ECREATE);
  EXPECT_EQ(PackFile(At("taken"), At("entry.txt")), E_ECREATE);
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl", "taken", "taken/inside"}));
}

TEST_F(Failures, AMemoryJobTargetWithoutAFileNameAnswersECreate) {
  // The archive would be the temporary folder itself.
  for (const std::string& target : {std::string(), "folder" + kSep}) {
    SCOPED_TRACE(target);
    const TMemJob job = RunMemPack(target, "data");
    EXPECT_EQ(job.end, E_ECREATE);
    EXPECT_TRUE(fs::is_directory(PluginTemp()));
  }
}

// The host may write its target in the temporary folder while the job runs: the job's own
// files never have the target's path, so the target stays, whatever stood there.
TEST_F(Failures, AMemoryJobWhoseTargetLiesInTheTemporaryFolderLeavesTheTargetAlone) {
  // One target is an existing folder, the other a file the hook creates, so both kinds of obstacle
  // stand at a target's path while a job runs.
  fs::create_directories(PluginTemp() / "folder.apl");
  const fs::path target = PluginTemp() / "x.tar.apl";
  // Runs on progress calls, which come while the job is working, so the write lands in the middle
  // of it. Both jobs trigger it, whichever target they were given.
  Progress().hook = [&](const TProgressCall&) { WriteFile(target, "the host's target"); };
  for (const fs::path& name : {PluginTemp() / "folder.apl", target}) {
    SCOPED_TRACE(name.string());
    const TMemJob job = RunMemPack(ToAnsi(name), MakeData(3 * kBlockSize, TData::Text));
    EXPECT_EQ(job.end, MEMPACK_DONE);
    // Unpacking the result shows that the write in mid-job didn't get into the job's own data.
    WriteFile(At("memory.apl"), job.archive);
    EXPECT_EQ(TestArchive(At("memory.apl")), 0);
  }
  EXPECT_TRUE(fs::is_directory(PluginTemp() / "folder.apl"));
  EXPECT_EQ(ReadFile(target), "the host's target");
  // Exactly the two planted entries remain, so the jobs' own temporary files are gone.
  EXPECT_EQ(ListTree(PluginTemp()), (std::vector<std::string>{"folder.apl", "x.tar.apl"}));
  // The hook refers to the local target, so it has to go before this function returns. The planted
  // entries are then removed by hand, because the temporary folder is checked after the test.
  Progress().hook = nullptr;
  RemoveTree(PluginTemp() / "folder.apl");
  RemoveTree(target);
}

// --- a read fails or comes up short: E_EREAD ----------------------------------------------

// After the first block the rest of the source can't be read: on Linux it shrinks, on
// Windows (where the source is shared for reading only) another program locks it.
TEST_F(Failures, ASourceWhoseRestCantBeReadAnswersERead) {
  if (kWindows && !TLockedTail::Enforced(At("probe.bin")))
    GTEST_SKIP() << "byte-range locks don't keep other readers out here (wine)";
  // Declared outside the hook so that the lock lasts from the first progress call until the reset
  // below, across the remaining reads.
  std::unique_ptr<TLockedTail> lock;
  Progress().hook = [&](const TProgressCall&) {
    if (kWindows) {
      // Taken once, though the hook may run again. It covers the bytes from kBlockSize on, leaving
      // the first block readable.
      if (!lock) lock = std::make_unique<TLockedTail>(At("entry.txt"), kBlockSize);
    } else {
      // 1000 bytes is less than one block, so the file now ends before the position the packer has
      // reached and the next read finds nothing. Resizing again on a later call changes nothing.
      fs::resize_file(At("entry.txt"), 1000);
    }
  };
  EXPECT_EQ(PackFile(At("new.apl"), At("entry.txt")), E_EREAD);
  if (kWindows) {
    // Without this check, E_EREAD could be credited to a lock that was never taken.
    ASSERT_TRUE(lock && lock->Held());
  }
  // The lock is given up and the hook cleared while the variables the hook refers to still exist.
  lock.reset();
  Progress().hook = nullptr;
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

// --- a write fails or comes up short: E_EWRITE --------------------------------------------

// A test writes nothing, so a full disk never stops it.
TEST_F(Failures, AFullDiskWhileExtractingAnswersEWriteAndATestStillPasses) {
  if (!TFileSizeLimit::Supported())
    GTEST_SKIP() << "no file-size limit to stand in for a full disk";
  const std::string zeros = MakeData(1 << 20, TData::Zeros);
  const fs::path archive = PackedArchive(zeros, "zeros.bin", "zeros.apl");
  // Confirms that the archive fits well under the 256 KiB limit set next, so the limit can hit
  // only the output of 1 MiB.
  ASSERT_LT(fs::file_size(archive), 64u * 1024);
  {
    // The extraction would write 1,048,576 bytes and is stopped at 262,144, so a partly written
    // out.bin exists when the error occurs and has to be removed again.
    TFileSizeLimit limit(256 * 1024);
    EXPECT_EQ(ExtractTo(archive, At("out.bin")), E_EWRITE);
    EXPECT_EQ(TestArchive(archive), 0);
  }
  EXPECT_FALSE(fs::exists(At("out.bin")));
}

TEST_F(Failures, AFullDiskWhilePackingAnswersEWrite) {
  if (!TFileSizeLimit::Supported())
    GTEST_SKIP() << "no file-size limit to stand in for a full disk";
  // Random data hardly shrinks, so the archive would come to about 1 MiB and run into the limit.
  // The source is written before the limit applies.
  WriteFile(At("random.bin"), MakeData(1 << 20, TData::Random));
  {
    TFileSizeLimit limit(256 * 1024);
    EXPECT_EQ(PackFile(At("new.apl"), At("random.bin")), E_EWRITE);
  }
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl", "random.bin"}));
}

TEST_F(Failures, AFullDiskInAMemoryJobAnswersEWriteOnEveryLaterCall) {
  if (!TFileSizeLimit::Supported())
    GTEST_SKIP() << "no file-size limit to stand in for a full disk";
  TText name("x.apl");
  const int handle = Api().StartMemPack(0, name.get());
  ASSERT_NE(handle, 0);
  // The job keeps its input in a temporary file. Two pieces make 204,800 bytes and fit; the third
  // would make 307,200, over the limit of 262,144. The loop's bound of four leaves one round to
  // spare.
  std::string piece = MakeData(100 * 1024, TData::Random);
  char out[64];
  int taken = 0;
  int written = 0;
  {
    TFileSizeLimit limit(256 * 1024);
    int answer = MEMPACK_OK;
    for (int i = 0; i < 4 && answer == MEMPACK_OK; ++i)
      answer = Api().PackToMem(handle, piece.data(), static_cast<int>(piece.size()), &taken, out,
                               sizeof out, &written, nullptr);
    EXPECT_EQ(answer, E_EWRITE);
  }
  EXPECT_TRUE(ListTree(PluginTemp()).empty()) << "a failed job removes its input at once";
  // The limit is lifted by now, so a fresh write would succeed: the job must remember its failure.
  // Both more input and a request for output get the same answer.
  EXPECT_EQ(Api().PackToMem(handle, piece.data(), 10, &taken, out, sizeof out, &written, nullptr),
            E_EWRITE);
  EXPECT_EQ(Api().PackToMem(handle, nullptr, 0, &taken, out, sizeof out, &written, nullptr),
            E_EWRITE);
  // Ending a failed job still succeeds; the error was already reported by PackToMem.
  EXPECT_EQ(Api().DoneMemPack(handle), 0);
  // The next job starts clean.
  const TMemJob job = RunMemPack("y.apl", "fine again");
  EXPECT_EQ(job.end, MEMPACK_DONE);
}

// --- damaged data: E_BAD_DATA -------------------------------------------------------------

struct TDamage {
  const char* label;
  friend void PrintTo(const TDamage& value, std::ostream* out) { *out << value.label; }
  // The damaged archive, made from a sound one's text and stream.
  std::string (*make)(const TArchiveParts& sound);
};

// Leaves the length fields intact, so the damage can be found only by examining the block itself.
std::string Flipped(const TArchiveParts& sound) {
  std::string stream = sound.stream;
  const std::size_t first = BlockLengths(stream).at(0);
  // Skips the 4-byte length field and goes half a block further: for a length of 100 that is byte
  // 54. Flipping one bit with XOR guarantees that the byte changes, whatever it held.
  stream[4 + first / 2] ^= 0x10;  // inside the first block's packed data
  return JoinArchive(sound.text, stream);
}

// Overwrites the first block's length field and leaves the data after it alone. The length is
// signed so that negative values can be planted: -8 is stored as F8 FF FF FF on a little-endian
// machine.
std::string WithFirstLength(const TArchiveParts& sound, std::int32_t length) {
  std::string stream = sound.stream;
  std::memcpy(stream.data(), &length, 4);
  return JoinArchive(sound.text, stream);
}

class FailuresDamaged : public Failures, public ::testing::WithParamInterface<TDamage> {};

TEST_P(FailuresDamaged, AnswerBadDataAndLeaveNothing) {
  const TArchiveParts sound = SplitArchive(ReadFile(archive_));
  // Guards the cases below that reach past the first block; with a single block they would cut
  // somewhere else than their labels say.
  ASSERT_EQ(BlockLengths(sound.stream).size(), 3u);
  WriteFile(At("damaged.apl"), GetParam().make(sound));
  EXPECT_EQ(TestArchive(At("damaged.apl")), E_BAD_DATA);
  EXPECT_EQ(ExtractTo(At("damaged.apl"), At("out.txt")), E_BAD_DATA);
  // No out.txt, even where sound blocks come before the damage and could already have been
  // written.
  EXPECT_EQ(Left(), (std::vector<std::string>{"damaged.apl", "entry.txt", "packed.apl"}));
}

// The cases cover the three places a reader takes sizes from: the stream's end, the length fields
// and the text. In ABlockTooShortForItsHeader the length 4 matches the four bytes that follow, so
// only the missing rest of the header is wrong; the s suffix keeps the zero bytes in the literal.
// 0x7FFFFFF0 is so near the signed 32-bit maximum that adding 16 to it overflows.
INSTANTIATE_TEST_SUITE_P(
    Damages, FailuresDamaged,
    ::testing::Values(
        TDamage{"AFlippedByteInABlock", Flipped},
        TDamage{"CutInsideTheLastBlock",
                [](const TArchiveParts& s) {
                  // The last length field now promises five bytes more than the stream holds.
                  return JoinArchive(s.text, s.stream.substr(0, s.stream.size() - 5));
                }},
        TDamage{"CutInsideALengthField",
                [](const TArchiveParts& s) {
                  const std::size_t first = BlockLengths(s.stream).at(0);
                  // Keeps the first block whole, its 4-byte length included, and two of the four
                  // bytes of the second length. For a first length of 100 the cut falls at 106.
                  return JoinArchive(s.text, s.stream.substr(0, 4 + first + 2));
                }},
        TDamage{"ABlockTooShortForItsHeader",
                [](const TArchiveParts& s) { return JoinArchive(s.text, "\x04\0\0\0AP32"s); }},
        TDamage{"AByteAfterTheLastBlock",
                [](const TArchiveParts& s) { return JoinArchive(s.text, s.stream + "x"); }},
        TDamage{"ALengthOfZero", [](const TArchiveParts& s) { return WithFirstLength(s, 0); }},
        TDamage{"ANegativeLength", [](const TArchiveParts& s) { return WithFirstLength(s, -8); }},
        TDamage{"ALengthBeyondTheStream",
                [](const TArchiveParts& s) { return WithFirstLength(s, 0x7FFFFFF0); }},
        TDamage{"NoStreamAtAll", [](const TArchiveParts& s) { return JoinArchive(s.text, ""); }},
        TDamage{"CutInsideTheText",
                [](const TArchiveParts& s) {
                  // Past the fixed front and half the text, so the text is shorter than the front
                  // says it is.
                  return JoinArchive(s.text, "").substr(0, kFrontSize + s.text.size() / 2);
                }},
        TDamage{"OnlyTheSignatureBlock",
                [](const TArchiveParts& s) { return JoinArchive(s.text, "").substr(0, 10); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Failures, ANegativeLengthFieldAnswersBadArchiveAndThenBadData) {
  const TArchiveParts sound = SplitArchive(ReadFile(archive_));
  // The third argument replaces the text's real length in the 16-bit field, while the text and
  // stream themselves stay sound.
  WriteFile(At("negative.apl"), JoinArchive(sound.text, sound.stream, std::int16_t{-2}));
  ASSERT_NE(OpenForList(At("negative.apl")).handle, nullptr);
  tHeaderData header{};
  EXPECT_EQ(ReadHeaderInto(header), E_BAD_ARCHIVE);
  // Called although ReadHeader failed, as a host that ignores that answer might: the calls must
  // fail as well instead of working with an entry that was never read.
  EXPECT_EQ(Process(PK_TEST, std::nullopt, ""), E_BAD_DATA);
  EXPECT_EQ(Process(PK_EXTRACT, std::nullopt, ToAnsi(At("out.txt"))), E_BAD_DATA);
  CloseOpened();
  EXPECT_FALSE(fs::exists(At("out.txt")));
}

// --- out of memory: E_NO_MEMORY -----------------------------------------------------------

TEST_F(Failures, ABlockThatClaimsMoreThanMemoryHoldsAnswersNoMemory) {
  if (!TMemoryLimit::Supported()) GTEST_SKIP() << "no address-space limit here";
  // A safe block's header promising as much as the entry's SIZE says: 192 MiB, and 1 GiB,
  // more than our packer puts in a block but as much as another writer's block may hold.
  for (const std::uint32_t claim : {0x0C000000u, 0x40000000u}) {
    SCOPED_TRACE(claim);
    // The tag and five 32-bit words make 24 bytes, the filler adds 16: 40 in all, which is the
    // length written in front of the block.
    const std::string block =
        "AP32"s + Le32(24) + Le32(16) + Le32(0) + Le32(claim) + Le32(0) + std::string(16, 'x');
    // SIZE agrees with the block's claim, so the archive can't be turned down for a contradiction
    // between the two before memory is asked for.
    const std::string text = Items({Item("NAME", "a.txt"), Item("SIZE", Number(claim))});
    WriteFile(At("greedy.apl"), JoinArchive(text, Le32(40) + block));
    {
      TMemoryLimit limit(64u << 20);
      EXPECT_EQ(TestArchive(At("greedy.apl")), E_NO_MEMORY);
      EXPECT_EQ(ExtractTo(At("greedy.apl"), At("out.txt")), E_NO_MEMORY);
    }
    EXPECT_FALSE(fs::exists(At("out.txt")));
  }
}

// --- outside the format, or no usable compression library: E_NOT_SUPPORTED ----------------

TEST_F(Failures, ASourceOf2GiBIsNotSupported) {
  { std::ofstream create(At("huge.bin"), std::ios::binary); }
  // 2,147,483,648 bytes, one more than a signed 32-bit size can express. The shift is done in
  // uintmax_t because it would overflow an int. Growing an empty file avoids writing that much
  // data.
  fs::resize_file(At("huge.bin"), std::uintmax_t{1} << 31);
  EXPECT_EQ(PackFile(At("huge.apl"), At("huge.bin")), E_NOT_SUPPORTED);
  fs::remove(At("huge.bin"));
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

TEST_F(Failures, AnArchiveOf2GiBIsNotSupported) {
  const TArchiveParts sound = SplitArchive(ReadFile(archive_));
  WriteFile(At("huge.apl"), JoinArchive(sound.text, sound.stream));
  // Front, text and blocks stay sound and only the size is wrong. Bytes after the last block would
  // by themselves mean E_BAD_DATA, so the answer shows that the size is judged first.
  fs::resize_file(At("huge.apl"), std::uintmax_t{1} << 31);
  EXPECT_EQ(TestArchive(At("huge.apl")), E_NOT_SUPPORTED);
  EXPECT_EQ(ExtractTo(At("huge.apl"), At("out.txt")), E_NOT_SUPPORTED);
  fs::remove(At("huge.apl"));
  EXPECT_EQ(Left(), (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

TEST_F(Failures, AMetadataTextOver32767BytesIsNotSupported) {
  // The target's folders go into the entry's name, twice.
  std::string target;
  while (target.size() < 17000) target += "folder" + kSep;
  target += "x.apl";
  const TMemJob job = RunMemPack(target, "data");
  EXPECT_EQ(job.end, E_NOT_SUPPORTED);
}

// The parameter is the library file to put beside the plugin's copy, or null for none.
class FailuresWithoutLibrary : public Failures,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(FailuresWithoutLibrary, EveryPackAndUnpackIsNotSupported) {
  // A copy of the plugin alone, or beside a library that lacks entry points.
  auto copy = LoadPluginCopy(At("alone"), GetParam());
  // The plugin itself must load without a usable library; the lack shows up only when something is
  // packed or unpacked.
  ASSERT_EQ(copy->Problem(), "");
  // From here to the end of the test, Api() and the helpers built on it reach the copy. Declared
  // after the copy, so it is undone before the copy is unloaded.
  TUsePlugin use(copy->Api());
  Api().SetProcessDataProc(nullptr, RecordProgress);
  EXPECT_EQ(PackFile(At("new.apl"), At("entry.txt")), E_NOT_SUPPORTED);
  // archive_ was packed in SetUp by the plugin with its full library, so nothing but the library
  // can be the reason for the refusal.
  EXPECT_EQ(TestArchive(archive_), E_NOT_SUPPORTED);
  EXPECT_EQ(ExtractTo(archive_, At("out.txt")), E_NOT_SUPPORTED);

  TText name("x.apl");
  const int handle = Api().StartMemPack(0, name.get());
  ASSERT_NE(handle, 0);
  std::string input = "some input";
  int taken = 0;
  int written = 0;
  char out[64];
  // Taking input needs no compression, so it is still accepted. The null input of the next call
  // marks the end of the data, and there the library is needed.
  EXPECT_EQ(Api().PackToMem(handle, input.data(), 10, &taken, out, sizeof out, &written, nullptr),
            MEMPACK_OK);
  EXPECT_EQ(Api().PackToMem(handle, nullptr, 0, &taken, out, sizeof out, &written, nullptr),
            E_NOT_SUPPORTED);
  // The stored input goes as soon as the job fails, before DoneMemPack; the repeated call then
  // gets the same error.
  EXPECT_TRUE(ListTree(PluginTemp()).empty());
  EXPECT_EQ(Api().PackToMem(handle, nullptr, 0, &taken, out, sizeof out, &written, nullptr),
            E_NOT_SUPPORTED);
  EXPECT_EQ(Api().DoneMemPack(handle), 0);

  std::vector<std::string> left = Left();
  // Drops the folder "alone" and its content, which this test put there itself, by matching the
  // start of the name.
  std::erase_if(left, [](const std::string& name) { return name.rfind("alone", 0) == 0; });
  EXPECT_EQ(left, (std::vector<std::string>{"entry.txt", "packed.apl"}));
}

INSTANTIATE_TEST_SUITE_P(Libraries, FailuresWithoutLibrary,
                         ::testing::Values(nullptr, HOST_INCOMPLETE_APLIB), [](const auto& info) {
                           return std::string(info.param == nullptr ? "Missing" : "Incomplete");
                         });

}  // namespace
}  // namespace host
