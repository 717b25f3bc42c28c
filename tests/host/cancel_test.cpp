// The host's Cancel button: a progress answer of 0 stops every operation that reports
// progress at that report, with E_EABORTED, and leaves nothing it started behind.
#include <string>
#include <vector>

#include "host_support.h"

namespace host {
namespace {

constexpr int kSmallBlock = 4096;
// Data of 5 * 4096 - 100 = 20380 bytes gives four full blocks and a last one of 3996. With one
// report a block, the reports are numbered 0 to 4.
constexpr int kBlocks = 5;

int g_reports = 0;
int g_cancel_at = 0;
// Compares this report's number before counting it: with g_cancel_at 2, the third call answers 0.
// Later calls would answer 1 again, so an operation that ignored the cancel would run on and show
// it in g_reports.
extern "C" int CancelAtOneReport(char*, int) { return g_reports++ == g_cancel_at ? 0 : 1; }

enum class TOperation { Test, Extract, ExtractOverAFile, Pack, PackOverAnArchive, MemPack };

struct TCancelCase {
  const char* label;
  // GoogleTest prints the parameter through this, so a failure shows the label.
  friend void PrintTo(const TCancelCase& value, std::ostream* out) { *out << value.label; }
  TOperation operation;
  int threads;
};

// Each operation on every one of its reports in turn: the first, one in the middle, the last.
class Cancel : public HostTest, public ::testing::WithParamInterface<std::tuple<TCancelCase, int>> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Must come before PackedArchive, so that archive_ is made of small blocks too and testing or
    // extracting it gives kBlocks reports.
    WriteFile(Host().root / "config" / "aplib-config.ini",
              "[packer_options]\r\nblock_size=" + std::to_string(kSmallBlock) +
                  "\r\nthreads=" + std::to_string(std::get<0>(GetParam()).threads) + "\r\n");
    data_ = MakeData(kBlocks * kSmallBlock - 100, TData::Text, 4);
    archive_ = PackedArchive(data_, "entry.txt", "packed.apl");
  }
  // The callback stays registered after a test, so the recording one is put back even when the
  // test ended early.
  void TearDown() override {
    Api().SetProcessDataProc(nullptr, RecordProgress);
    HostTest::TearDown();
  }
  // Runs the case's operation; answers its result.
  int Run() {
    switch (std::get<0>(GetParam()).operation) {
      case TOperation::Test:
        return TestArchive(archive_);
      case TOperation::Extract:
      // Differs from Extract just by the file that the test puts at out.txt beforehand.
      case TOperation::ExtractOverAFile:
        return ExtractTo(archive_, At("out.txt"));
      case TOperation::Pack:
        return PackFile(At("new.apl"), At("entry.txt"));
      case TOperation::PackOverAnArchive:
        return PackFile(archive_, At("entry.txt"));
      case TOperation::MemPack:
        return RunMemPack("memory.tar.apl", data_, 3000).end;
    }
    return -1;
  }
  std::string data_;
  fs::path archive_;
};

TEST_P(Cancel, StopsAtThatReportAndLeavesEverythingAsItWas) {
  const auto& [c, at] = GetParam();
  if (c.operation == TOperation::ExtractOverAFile) WriteFile(At("out.txt"), "the user's file");
  // Taken after the user's file is written, so that the file counts as part of what must remain.
  const std::vector<std::string> before = ListTree(Dir());
  const std::string archive_before = ReadFile(archive_);
  // For -1 this gives 4, the fifth and last report; kBlocks / 2 gives 2, the third.
  const int cancel_at = at < 0 ? kBlocks - 1 : at;
  g_reports = 0;
  g_cancel_at = cancel_at;
  Api().SetProcessDataProc(nullptr, CancelAtOneReport);
  EXPECT_EQ(Run(), E_EABORTED);
  EXPECT_EQ(g_reports, cancel_at + 1) << "reports went on after the cancel";
  EXPECT_EQ(ListTree(Dir()), before) << "a file was left or lost";
  // Matters most for PackOverAnArchive, where archive_ is itself the target: the old bytes must
  // survive a cancelled replacement.
  EXPECT_EQ(ReadFile(archive_), archive_before);
  if (c.operation == TOperation::ExtractOverAFile) {
    EXPECT_EQ(ReadFile(At("out.txt")), "the user's file");
  }
  // The next run that goes on to the end succeeds.
  Api().SetProcessDataProc(nullptr, RecordProgress);
  // The same operation on the same files shows that the cancel doesn't stick. A finished in-memory
  // packing ends with MEMPACK_DONE instead of 0.
  EXPECT_EQ(Run(), c.operation == TOperation::MemPack ? MEMPACK_DONE : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Cancel,
    ::testing::Combine(
        ::testing::Values(TCancelCase{"Test", TOperation::Test, 1},
                          TCancelCase{"Extract", TOperation::Extract, 1},
                          TCancelCase{"ExtractOverAFile", TOperation::ExtractOverAFile, 1},
                          TCancelCase{"Pack", TOperation::Pack, 1},
                          TCancelCase{"PackOverAnArchive", TOperation::PackOverAnArchive, 1},
                          TCancelCase{"PackOn3Threads", TOperation::Pack, 3},
                          TCancelCase{"MemPack", TOperation::MemPack, 1},
                          TCancelCase{"MemPackOn3Threads", TOperation::MemPack, 3}),
        ::testing::Values(0, kBlocks / 2, -1)),  // -1: the last report
    [](const auto& info) {
      const int at = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).label) + (at == 0  ? "AtTheFirst"
                                                           : at < 0 ? "AtTheLast"
                                                                    : "InTheMiddle");
    });

}  // namespace
}  // namespace host
