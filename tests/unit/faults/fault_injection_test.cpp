// Every read, write, flush and close of a written file that an operation makes, failed in
// turn and (reads and writes) cut short in turn. Whatever the k-th call does, the operation
// ends in a result that says so, the source is as it was, an old archive or destination is
// kept byte for byte, no partial one is left, and TempDir is empty again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "extract.h"
#include "failure.h"
#include "listing.h"
#include "mempack.h"
#include "module_start.h"
#include "packing.h"
#include "paths.h"
#include "platform.h"
#include "settings.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using TBytes = std::string;

// --- the hook -----------------------------------------------------------------------------

enum class TFault { None, Fail, Short };

struct TIoCall {
  platform::IoKind kind;
  std::u16string path;
  std::size_t asked;
};

// Counts every read and write; the call numbered `at` (from 1) fails or moves half of
// what was asked for.
struct TFaultPlan {
  TFault fault = TFault::None;
  std::size_t at = 0;
  std::vector<TIoCall> calls;
  std::optional<TIoCall> hit;  // the call that was made to misbehave

  static long long Hook(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                        void* context) {
    auto& plan = *static_cast<TFaultPlan*>(context);
    plan.calls.push_back({kind, path, asked});
    const auto all = static_cast<long long>(asked);
    if (plan.fault == TFault::None || plan.calls.size() != plan.at) return all;
    if (plan.fault == TFault::Short && asked == 0) return all;  // nothing to cut short
    plan.hit = plan.calls.back();
    return plan.fault == TFault::Fail ? -1 : all / 2;
  }
};

class THookScope {
 public:
  explicit THookScope(TFaultPlan& plan) { platform::SetIoFaultHook(&TFaultPlan::Hook, &plan); }
  ~THookScope() { platform::SetIoFaultHook(nullptr, nullptr); }
  THookScope(const THookScope&) = delete;
  THookScope& operator=(const THookScope&) = delete;
};

// --- files, through the standard library rather than the code under test ------------------

TBytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

std::string Ansi(const fs::path& path) { return platform::Utf16ToAnsi(path.u16string()); }

// Three blocks of 1 KiB and a short one: text that packs well, then noise that doesn't.
TBytes SourceBytes() {
  TBytes bytes;
  for (int line = 0; bytes.size() < 2000; ++line)
    bytes += "Line " + std::to_string(line) + " of a file that is packed and unpacked.\n";
  std::uint32_t state = 12345;
  while (bytes.size() < 3300) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

// What one run of an operation ended in.
struct TOutcome {
  bool failed = false;
  TFailureKind kind = TFailureKind::BadData;
  std::string message;
  bool refused = false;   // the archive was not recognised, or no entry was listed
  bool mismatch = false;  // the unpacked data did not match the stored CRC-32
};

template <typename TAction>
TOutcome RunOnce(TAction&& action) {
  TOutcome outcome;
  try {
    action(outcome);
  } catch (const TFailure& failure) {
    outcome.failed = true;
    outcome.kind = failure.Kind();
    outcome.message = failure.what();
  }
  return outcome;
}

std::string Describe(const TFaultPlan& plan) {
  std::string text = plan.fault == TFault::Fail ? "failing" : "cutting short";
  text += " call " + std::to_string(plan.at) + " of " + std::to_string(plan.calls.size());
  if (plan.hit)
    text +=
        std::string(plan.hit->kind == platform::IoKind::Read ? " (a read of " : " (a write of ") +
        std::to_string(plan.hit->asked) + " bytes, " + platform::Utf16ToAnsi(plan.hit->path) + ")";
  return text;
}

// A failure must name what went wrong: a read that failed or came up short is a read
// failure, a write, flush or close of a written file is a write failure (a full disk).
void ExpectKindFor(const TFaultPlan& plan, const TOutcome& outcome) {
  ASSERT_TRUE(plan.hit.has_value());
  const TFailureKind expected =
      plan.hit->kind == platform::IoKind::Read ? TFailureKind::Read : TFailureKind::Write;
  EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(expected))
      << Describe(plan) << ": " << outcome.message;
}

// --- the fixture ----------------------------------------------------------------------------

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeModule();
    saved_plugin_dir_ = PluginDir;
    saved_temp_dir_ = TempDir;
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("zorvent-faults-" + std::to_string(platform::RandomSeed() % 1000000) + "-" +
             std::to_string(++counter));
    for (const char* dir : {"src", "out", "temp", "ini"}) fs::create_directories(root_ / dir);
    PluginDir = ExtractFilePath(platform::ModulePath());  // the real library beside us
    TempDir = IncludeTrailingPathDelimiter((root_ / "temp").u16string());
    ResetSettings();
    SetConfigFolder(IncludeTrailingPathDelimiter((root_ / "ini").u16string()));
    WriteAll(root_ / "ini" / "aplib-config.ini", "[packer_options]\nblock_size=1024\n");
    source_ = SourceBytes();
    WriteAll(Source(), source_);
  }

  void TearDown() override {
    platform::SetIoFaultHook(nullptr, nullptr);
    PluginDir = saved_plugin_dir_;
    TempDir = saved_temp_dir_;
    ResetSettings();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Packing on `threads` workers: four blocks of SourceBytes, so three workers read ahead
  // of the writes and one block waits for a worker.
  void UseThreads(int threads) {
    WriteAll(root_ / "ini" / "aplib-config.ini",
             "[packer_options]\nblock_size=1024\nthreads=" + std::to_string(threads) + "\n");
  }

  fs::path Source() const { return root_ / "src" / "data.bin"; }
  fs::path Out(const char* name) const { return root_ / "out" / name; }

  TPackResult Pack(const fs::path& archive) {
    const std::string list = std::string("data.bin") + '\0' + '\0';
    return PackFiles(Ansi(archive).c_str(), Ansi(root_ / "src").c_str(), list.data());
  }

  // Packs without faults: the archive every reading case starts from.
  fs::path SoundArchive() {
    const fs::path archive = Out("sound.apl");
    EXPECT_EQ(Pack(archive), TPackResult::Ok);
    return archive;
  }

  // The archive lists the source's size and extracts to the source's bytes.
  void ExpectSoundArchive(const fs::path& archive, const TFaultPlan& plan) {
    const auto record = OpenArchive(Ansi(archive));
    ASSERT_TRUE(record) << Describe(plan);
    TEntryReport report;
    ASSERT_EQ(ReadHeader(*record, report), THeaderResult::Entry) << Describe(plan);
    EXPECT_EQ(report.UnpSize, static_cast<std::int32_t>(source_.size())) << Describe(plan);
    const fs::path target = root_ / "check.bin";
    EXPECT_EQ(ProcessFile(*record, 2, nullptr, Ansi(target).c_str()), TProcessResult::Ok)
        << Describe(plan);
    EXPECT_EQ(ReadAll(target), source_) << Describe(plan);
    std::error_code ignored;
    fs::remove(target, ignored);
  }

  // What every run leaves, whatever its fault: the source untouched, TempDir empty.
  void ExpectCleanAfter(const TFaultPlan& plan) {
    EXPECT_EQ(ReadAll(Source()), source_) << Describe(plan);
    EXPECT_TRUE(Entries(root_ / "temp").empty())
        << Describe(plan) << " left " << testing::PrintToString(Entries(root_ / "temp"));
  }

  // Runs `operation` once to count its calls, then once per call and fault, and hands each
  // faulted run's plan and outcome to `check`. An operation that writes nothing (a test)
  // must make no write, flush or close of a written file at all.
  enum class TWrites { Some, None };
  template <typename TOperation, typename TCheck>
  void ForEveryCall(TOperation&& operation, TCheck&& check, TWrites writes = TWrites::Some) {
    TFaultPlan counting;
    {
      THookScope scope(counting);
      const TOutcome clean = RunOnce(operation);
      ASSERT_FALSE(clean.failed) << clean.message;
    }
    const std::size_t total = counting.calls.size();
    ASSERT_GT(total, 0u);
    std::size_t reads = 0;
    for (const TIoCall& call : counting.calls) reads += call.kind == platform::IoKind::Read;
    ASSERT_GT(reads, 0u);
    if (writes == TWrites::None) {
      ASSERT_EQ(reads, total) << "an operation that writes nothing wrote";
    } else {
      ASSERT_LT(reads, total);  // both kinds are covered
    }
    RecordProperty("reads", static_cast<int>(reads));
    RecordProperty("writes", static_cast<int>(total - reads));
    for (TFault fault : {TFault::Fail, TFault::Short}) {
      for (std::size_t k = 1; k <= total; ++k) {
        TFaultPlan plan;
        plan.fault = fault;
        plan.at = k;
        TOutcome outcome;
        {
          THookScope scope(plan);
          outcome = RunOnce(operation);
        }
        // The same operation makes the same calls up to the fault.
        ASSERT_GE(plan.calls.size(), k) << Describe(plan);
        check(plan, outcome);
        ExpectCleanAfter(plan);
        if (HasFailure()) return;  // one broken case is enough to read
      }
    }
  }

  fs::path root_;
  TBytes source_;

 private:
  std::u16string saved_plugin_dir_, saved_temp_dir_;
};

// --- packing ----------------------------------------------------------------------------------

struct TPackCase {
  const char* name;
  bool over_old_archive;  // an archive of other contents is already at the path
  int threads;
};

void PrintTo(const TPackCase& c, std::ostream* out) { *out << c.name; }

class PackingFaults : public FaultInjection, public ::testing::WithParamInterface<TPackCase> {};

TEST_P(PackingFaults, AFailedPackLeavesNoArchiveAndASoundPackIsComplete) {
  const fs::path archive = Out("packed.apl");
  const TBytes old_archive = "ZORVENT an older archive that the user asked to replace";
  UseThreads(GetParam().threads);
  ForEveryCall(
      [&](TOutcome& outcome) {
        std::error_code ignored;
        fs::remove(archive, ignored);  // what an earlier run packed
        if (GetParam().over_old_archive) WriteAll(archive, old_archive);
        outcome.refused = Pack(archive) != TPackResult::Ok;
      },
      [&](const TFaultPlan& plan, const TOutcome& outcome) {
        ASSERT_FALSE(outcome.refused) << Describe(plan);
        if (!outcome.failed) {
          // Only a read that brings less than asked while more is to come may leave
          // packing whole; then the archive is a sound one.
          ASSERT_EQ(plan.fault, TFault::Short) << Describe(plan) << " still packed";
          ASSERT_EQ(plan.hit->kind, platform::IoKind::Read) << Describe(plan) << " still packed";
          ExpectSoundArchive(archive, plan);
          return;
        }
        ExpectKindFor(plan, outcome);
        // The new archive replaces the old one only once it is complete: a failure keeps
        // the old archive as it was, and leaves no new one and no file beside it.
        if (GetParam().over_old_archive) {
          EXPECT_EQ(ReadAll(archive), old_archive) << Describe(plan);
        } else {
          EXPECT_FALSE(fs::exists(archive)) << Describe(plan) << " left a half archive";
        }
        EXPECT_EQ(Entries(root_ / "out").size(), GetParam().over_old_archive ? 1u : 0u)
            << Describe(plan);
      });
}

INSTANTIATE_TEST_SUITE_P(, PackingFaults,
                         ::testing::Values(TPackCase{"NewArchive", false, 1},
                                           TPackCase{"OverAnOldArchive", true, 1},
                                           TPackCase{"NewArchiveOn3Threads", false, 3},
                                           TPackCase{"OverAnOldArchiveOn3Threads", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- testing and extraction ---------------------------------------------------------------------

struct TExtractCase {
  const char* name;
  int operation;               // 1 test, 2 extract
  bool over_old_file = false;  // a file of other contents is already at the destination
  int threads = 1;
};

void PrintTo(const TExtractCase& c, std::ostream* out) { *out << c.name; }

class ExtractionFaults : public FaultInjection,
                         public ::testing::WithParamInterface<TExtractCase> {};

TEST_P(ExtractionFaults, AFaultFailsTheEntryAndLeavesNoDestination) {
  UseThreads(GetParam().threads);
  const fs::path archive = SoundArchive();
  const TBytes archive_bytes = ReadAll(archive);
  const fs::path target = Out("data.bin");
  const bool extracting = GetParam().operation == 2;
  const TBytes old_file = "the user's file that the extraction is to replace";
  ForEveryCall(
      [&](TOutcome& outcome) {
        std::error_code ignored;
        fs::remove(target, ignored);  // what an earlier run extracted
        if (GetParam().over_old_file) WriteAll(target, old_file);
        // The host's whole sequence for one archive: open, list the entry, process it.
        const auto record = OpenArchive(Ansi(archive));
        if (!record) {
          outcome.refused = true;
          return;
        }
        TEntryReport report;
        const THeaderResult header = ReadHeader(*record, report);
        if (header != THeaderResult::Entry || report.UnpSize != static_cast<int>(source_.size()))
          outcome.refused = true;  // a listing that shows other values than those packed
        const TProcessResult result =
            ProcessFile(*record, GetParam().operation, nullptr, Ansi(target).c_str());
        outcome.mismatch = result == TProcessResult::CrcMismatch;
      },
      [&](const TFaultPlan& plan, const TOutcome& outcome) {
        EXPECT_EQ(ReadAll(archive), archive_bytes) << Describe(plan);
        const bool ended_badly = outcome.failed || outcome.refused || outcome.mismatch;
        if (plan.fault == TFault::Fail) {
          // A read or write that fails is never taken for success.
          ASSERT_TRUE(ended_badly) << Describe(plan) << " still succeeded";
          // Recognition answers "not an archive of ours" for a file it can't read.
          if (outcome.failed) ExpectKindFor(plan, outcome);
        }
        if (ended_badly && GetParam().over_old_file) {
          EXPECT_EQ(ReadAll(target), old_file) << Describe(plan) << " lost the old file";
        } else if (ended_badly || !extracting) {
          EXPECT_FALSE(fs::exists(target)) << Describe(plan) << " left a destination";
        } else {
          // A short read that does not matter (the end of the metadata text) may still
          // give a sound extraction: then the bytes are the source's.
          EXPECT_EQ(ReadAll(target), source_) << Describe(plan);
        }
        EXPECT_EQ(Entries(root_ / "out").size(), fs::exists(target) ? 2u : 1u)
            << Describe(plan) << " left a file beside the destination";
        std::error_code ignored;
        fs::remove(target, ignored);
      },
      extracting ? TWrites::Some : TWrites::None);
}

INSTANTIATE_TEST_SUITE_P(, ExtractionFaults,
                         ::testing::Values(TExtractCase{"Test", 1}, TExtractCase{"Extract", 2},
                                           TExtractCase{"ExtractOverAnOldFile", 2, true},
                                           TExtractCase{"TestOn3Threads", 1, false, 3},
                                           TExtractCase{"ExtractOverAnOldFileOn3Threads", 2, true,
                                                        3}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- no room in the temporary folder --------------------------------------------------------

// Every write to a file in TempDir fails, as on a full or tiny temporary file system.
long long NoRoomInTempDir(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                          void* temp_dir) {
  const auto& folder = *static_cast<const std::u16string*>(temp_dir);
  if (kind != platform::IoKind::Read && path.rfind(folder, 0) == 0) return -1;
  return static_cast<long long>(asked);
}

TEST_F(FaultInjection, TestAndExtractionNeedNoRoomInTheTemporaryFolder) {
  const fs::path archive = SoundArchive();
  const std::u16string temp_dir = UsableTempDir();
  platform::SetIoFaultHook(&NoRoomInTempDir, const_cast<std::u16string*>(&temp_dir));
  const auto record = OpenArchive(Ansi(archive));
  ASSERT_TRUE(record);
  TEntryReport report;
  ASSERT_EQ(ReadHeader(*record, report), THeaderResult::Entry);
  EXPECT_EQ(ProcessFile(*record, 1, nullptr, nullptr), TProcessResult::Ok);
  const fs::path target = Out("data.bin");
  EXPECT_EQ(ProcessFile(*record, 2, nullptr, Ansi(target).c_str()), TProcessResult::Ok);
  EXPECT_EQ(ReadAll(target), source_);
  // In-memory packing, which does keep its files there, finds no room.
  {
    const std::unique_ptr<TMemJob> job = StartMemPack("data.tar.apl");
    std::int32_t taken = 0, written = 0;
    const TOutcome input = RunOnce([&](TOutcome&) {
      PackToMem(*job, source_.data(), static_cast<std::int32_t>(source_.size()), &taken, nullptr, 0,
                &written);
    });
    EXPECT_TRUE(input.failed);
    EXPECT_EQ(static_cast<int>(input.kind), static_cast<int>(TFailureKind::Write)) << input.message;
  }  // the job's files go with its record
  platform::SetIoFaultHook(nullptr, nullptr);
  EXPECT_TRUE(Entries(root_ / "temp").empty());
}

// --- in-memory packing
// ----------------------------------------------------------------------------

class InMemoryFaults : public FaultInjection, public ::testing::WithParamInterface<int> {};

TEST_P(InMemoryFaults, InMemoryPackingFailsCleanlyOrHandsOutASoundArchive) {
  constexpr std::int32_t kPiece = 1000;
  constexpr std::int32_t kRoom = 700;
  TBytes produced;
  UseThreads(GetParam());
  ForEveryCall(
      [&](TOutcome& outcome) {
        produced.clear();
        // A failed job keeps answering its failure; its files go with its record.
        const std::unique_ptr<TMemJob> job = StartMemPack("data.tar.apl");
        for (std::size_t at = 0; at < source_.size(); at += kPiece) {
          const auto len =
              static_cast<std::int32_t>(std::min<std::size_t>(kPiece, source_.size() - at));
          std::int32_t taken = -1, written = -1;
          PackToMem(*job, source_.data() + at, len, &taken, nullptr, 0, &written);
          if (taken != len) outcome.refused = true;
        }
        char out[kRoom];
        for (int calls = 0; calls < 100000; ++calls) {
          std::int32_t written = -1;
          if (PackToMem(*job, nullptr, 0, nullptr, out, kRoom, &written) == TMemPackResult::Done)
            return;
          produced.append(out, static_cast<std::size_t>(written));
        }
        outcome.refused = true;  // never done
      },
      [&](const TFaultPlan& plan, const TOutcome& outcome) {
        ASSERT_FALSE(outcome.refused) << Describe(plan);
        if (plan.fault == TFault::Fail) {
          ASSERT_TRUE(outcome.failed) << Describe(plan) << " still succeeded";
          ExpectKindFor(plan, outcome);
          return;
        }
        if (outcome.failed) {
          ExpectKindFor(plan, outcome);
          return;
        }
        // A short read while handing the archive out only hands out less at a time: what
        // the host got must still be the whole, sound archive.
        const fs::path archive = Out("from-memory.apl");
        WriteAll(archive, produced);
        ExpectSoundArchive(archive, plan);
        fs::remove(archive);
      });
}

INSTANTIATE_TEST_SUITE_P(, InMemoryFaults, ::testing::Values(1, 3), [](const auto& info) {
  return info.param == 1 ? std::string("OneThread") : "On" + std::to_string(info.param) + "Threads";
});

}  // namespace
