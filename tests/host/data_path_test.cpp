// The path the user's bytes take: packing reads the source once, so what is stored is what
// was checked, and a source written meanwhile is refused; test and extraction need no room
// in the temporary folder.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "host_support.h"

namespace host {
namespace {

constexpr int kSmallBlock = 4096;

void Configure(int threads) {
  WriteFile(Host().root / "config" / "aplib-config.ini",
            "[packer_options]\r\nblock_size=" + std::to_string(kSmallBlock) +
                "\r\nthreads=" + std::to_string(threads) + "\r\n");
}

// Writes `bytes` at `offset` of an existing file, as another program would; false when the
// file can't be opened for writing (Windows keeps writers out while it is packed).
bool WriteInto(const fs::path& path, std::size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return !file.fail();
}

struct TSourceChange {
  const char* label;
  friend void PrintTo(const TSourceChange& value, std::ostream* out) { *out << value.label; }
  int threads;
  bool at_last_report;  // else at the first
  bool grows;           // bytes appended; else bytes of the middle overwritten
  bool over_old_archive;
};

class SourceChangedWhilePacked : public HostTest,
                                 public ::testing::WithParamInterface<TSourceChange> {};

TEST_P(SourceChangedWhilePacked, AnswersEReadAndKeepsWhatStoodThere) {
  const TSourceChange& c = GetParam();
  constexpr int kBlocks = 6;
  const std::string data = MakeData(kBlocks * kSmallBlock, TData::Text, 9);
  const fs::path source = At("entry.txt");
  WriteFile(source, data);
  // An hour back, so that a write now gives another time on any file system's clock.
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
  const fs::path archive = At("packed.apl");
  const std::string old_archive = "ZORVENT an archive the user asked to replace";
  if (c.over_old_archive) WriteFile(archive, old_archive);
  Configure(c.threads);

  bool changed = false;
  int reports = 0;
  Progress().hook = [&](const TProgressCall&) {
    const int report = reports++;
    if (report != (c.at_last_report ? kBlocks - 1 : 0)) return;
    changed = c.grows ? WriteInto(source, data.size(), "appended")
                      : WriteInto(source, data.size() / 2, "overwritten");
  };
  const int answer = PackFile(archive, source);
  Progress().hook = nullptr;

  if (!changed) {
    // The system kept the writer out: what was packed is the source as it was.
    ASSERT_TRUE(kWindows) << "the source could not be changed";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ExtractTo(archive, At("out.txt")), 0);
    EXPECT_EQ(ReadFile(At("out.txt")), data);
    return;
  }
  EXPECT_EQ(answer, E_EREAD);
  std::vector<std::string> expected = {"entry.txt"};
  if (c.over_old_archive) {
    EXPECT_EQ(ReadFile(archive), old_archive);
    expected.push_back("packed.apl");
  }
  EXPECT_EQ(ListTree(Dir()), expected) << "a partial archive was left";
  // Packed again, unchanged, the source gives a sound archive.
  EXPECT_EQ(PackFile(archive, source), 0);
  EXPECT_EQ(TestArchive(archive), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChangedWhilePacked,
    ::testing::Values(TSourceChange{"OverwrittenAtTheFirstReport", 1, false, false, false},
                      TSourceChange{"OverwrittenAtTheLastReportOverAnOldArchive", 1, true, false,
                                    true},
                      TSourceChange{"GrownAtTheLastReport", 1, true, true, false},
                      TSourceChange{"OverwrittenOn3Threads", 3, false, false, true},
                      TSourceChange{"GrownOn3Threads", 3, false, true, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A temporary folder with far less room than the entry: test and extraction don't need
// any, in-memory packing, which keeps its files there, does.
class SmallTemporaryFolder : public HostTest {};

TEST_F(SmallTemporaryFolder, TestAndExtractionWorkWithoutRoomThere) {
  const fs::path small = Dir() / "small-tmp";
  fs::create_directories(small);
  TSmallTmpfs tmpfs(small, 1 << 20);
  if (!tmpfs.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // A copy of the plugin loaded now takes the small folder as its temporary folder.
  SetEnvironment("TMPDIR", small);
  std::unique_ptr<TPlugin> copy = LoadPluginCopy(Dir() / "copy", kAplibFileName);
  SetEnvironment("TMPDIR", Host().environment_temp);
  ASSERT_EQ(copy->Problem(), "");
  const std::string data = MakeData(4 << 20, TData::Random, 5);
  const fs::path archive = PackedArchive(data, "entry.bin", "big.apl");
  ASSERT_GT(fs::file_size(archive), 4u << 20);
  {
    TUsePlugin use(copy->Api());
    EXPECT_EQ(TestArchive(archive), 0);
    EXPECT_EQ(ExtractTo(archive, At("out.bin")), 0);
    EXPECT_TRUE(ReadFile(At("out.bin")) == data);
    EXPECT_EQ(RunMemPack("memory.tar.apl", data).end, E_EWRITE);
  }
  EXPECT_TRUE(ListTree(PluginTempFolder(small)).empty());
}

}  // namespace
}  // namespace host
