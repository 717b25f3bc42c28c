// Two host processes of one user at once, as two file-manager windows are: they share the
// plugin's temporary folder, and each must get the result it would get alone and find its
// files where it left them.
#include <chrono>
#include <thread>

#include "host_support.h"

namespace host {
namespace {

constexpr char kOtherProcess[] = "TwoProcessesOther.DISABLED_Part";

// Both processes wait for each other inside their first operation, so that their work
// overlaps for sure: each leaves a mark in `meeting` and waits for the other's.
void MeetInsideTheFirstOperation(const fs::path& meeting, const std::string& me,
                                 const std::string& other) {
  auto met = std::make_shared<bool>(false);
  Progress().hook = [=](const TProgressCall&) {
    if (*met) return;
    *met = true;
    WriteFile(meeting / me, me);
    for (int wait = 0; wait < 6000 && !fs::exists(meeting / other); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(meeting / other)) << "the other process never came";
  };
}

// Tests and extracts `archive` a few times; every answer is a success and every extracted
// file holds `data`.
void TestAndExtract(const fs::path& archive, const std::string& data, const fs::path& out) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(TestArchive(archive), 0);
    EXPECT_EQ(ExtractTo(archive, out), 0);
    EXPECT_EQ(ReadFile(out), data);
  }
}

// The folder the archives of one side lie in: each side packs a file of the same name into
// an archive of the same name, so any name made from them alone would be shared.
fs::path Side(const fs::path& folder, const char* side) { return folder / side; }

using TwoProcesses = HostTest;

TEST_F(TwoProcesses, TestingAndExtractingAtOnceGiveEachProcessItsOwnResult) {
  const std::string mine = MakeData(3 * kBlockSize, TData::Random, 21);
  const std::string theirs = MakeData(3 * kBlockSize, TData::Random, 22);
  for (const auto& [side, data] : {std::pair{"a", &mine}, std::pair{"b", &theirs}}) {
    fs::create_directories(Side(Dir(), side));
    WriteFile(Side(Dir(), side) / "entry.bin", *data);
    ASSERT_EQ(PackFile(Side(Dir(), side) / "packed.apl", Side(Dir(), side) / "entry.bin"), 0);
  }
  fs::create_directories(At("meeting"));
  MeetInsideTheFirstOperation(At("meeting"), "a", "b");

  TChildProcess other(ChildProcessArguments(kOtherProcess, Dir()));
  ASSERT_TRUE(other.Started());
  TestAndExtract(Side(Dir(), "a") / "packed.apl", mine, Side(Dir(), "a") / "out.bin");
  EXPECT_EQ(other.Wait(), 0) << "the other process got a wrong result (its output says which)";
}

// Run only as the second process of the test above.
TEST(TwoProcessesOther, DISABLED_Part) {
  const fs::path folder = Host().child_dir;
  ASSERT_FALSE(folder.empty()) << "only a test starts this, as a second process";
  Progress().Clear();
  Api().SetProcessDataProc(nullptr, RecordProgress);
  MeetInsideTheFirstOperation(folder / "meeting", "b", "a");
  TestAndExtract(Side(folder, "b") / "packed.apl", ReadFile(Side(folder, "b") / "entry.bin"),
                 Side(folder, "b") / "out.bin");
  Progress().Clear();
}

}  // namespace
}  // namespace host
