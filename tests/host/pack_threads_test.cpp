// Packing on several workers, as a host sees it: PackFiles and in-memory jobs give the
// same archive and the same progress for every thread count, and a progress answer of 0
// stops a threaded pack with E_EABORTED, leaving nothing behind.
#include <string>
#include <vector>

#include "host_support.h"

namespace host {
namespace {

constexpr int kSmallBlock = 4096;

class ThreadedPack : public HostTest {
 protected:
  static void Configure(const std::string& threads) {
    WriteFile(Host().root / "config" / "aplib-config.ini",
              "[packer_options]\r\nblock_size=" + std::to_string(kSmallBlock) +
                  "\r\nthreads=" + threads + "\r\n");
  }

  // Text, then noise, then text: blocks of different ratios, so their reports differ.
  static std::string Mixed(std::size_t size) {
    return MakeData(size / 3, TData::Text, 3) + MakeData(size / 3, TData::Random, 4) +
           MakeData(size - 2 * (size / 3), TData::Text, 5);
  }
};

TEST_F(ThreadedPack, EveryThreadCountGivesTheSameArchiveAndProgress) {
  // One block, fewer blocks than eight threads, many blocks.
  for (const std::size_t size :
       {std::size_t{1000}, std::size_t{3 * kSmallBlock + 7}, std::size_t{60 * kSmallBlock}}) {
    const std::string data = Mixed(size);
    WriteFile(At("entry.bin"), data);
    Configure("1");
    Progress().calls.clear();
    ASSERT_EQ(PackFile(At("one.apl"), At("entry.bin")), 0);
    const std::string one = ReadFile(At("one.apl"));
    const std::vector<TProgressCall> reports = Progress().calls;
    for (const char* threads : {"2", "3", "8", "0"}) {
      Configure(threads);
      Progress().calls.clear();
      ASSERT_EQ(PackFile(At("many.apl"), At("entry.bin")), 0) << threads;
      EXPECT_TRUE(ReadFile(At("many.apl")) == one) << size << " bytes on " << threads << " threads";
      ASSERT_EQ(Progress().calls.size(), reports.size()) << threads;
      for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(Progress().calls[i].name, reports[i].name) << threads << ", report " << i;
        EXPECT_EQ(Progress().calls[i].size, reports[i].size) << threads << ", report " << i;
      }
    }
    EXPECT_EQ(ExtractTo(At("many.apl"), At("out.bin")), 0);
    EXPECT_TRUE(ReadFile(At("out.bin")) == data);
  }
}

TEST_F(ThreadedPack, AnInMemoryJobGivesTheSameBlockStream) {
  const std::string input = Mixed(40 * kSmallBlock + 11);
  Configure("1");
  const TMemJob one = RunMemPack("data.tar.apl", input, 10000);
  ASSERT_EQ(one.end, MEMPACK_DONE);
  for (const char* threads : {"3", "0"}) {
    Configure(threads);
    const TMemJob job = RunMemPack("data.tar.apl", input, 10000);
    ASSERT_EQ(job.end, MEMPACK_DONE) << threads;
    // The input file's date may differ by a tick; the stream and the CRC may not.
    const TArchiveParts a = SplitArchive(one.archive), b = SplitArchive(job.archive);
    EXPECT_TRUE(a.stream == b.stream) << threads << " threads";
    EXPECT_EQ(MetadataValue(a.text, "CRC"), MetadataValue(b.text, "CRC"));
  }
}

int g_reports = 0;
int g_stop_at = 0;
extern "C" int StopAtOneReport(char*, int) { return g_reports++ == g_stop_at ? 0 : 1; }

TEST_F(ThreadedPack, AZeroAnswerAbortsAndLeavesNoArchive) {
  WriteFile(At("entry.bin"), Mixed(30 * kSmallBlock));
  Api().SetProcessDataProc(nullptr, StopAtOneReport);
  for (const int stop_at : {0, 7, 29}) {
    Configure("3");
    g_reports = 0;
    g_stop_at = stop_at;
    EXPECT_EQ(PackFile(At("stopped.apl"), At("entry.bin")), E_EABORTED) << stop_at;
    EXPECT_EQ(g_reports, stop_at + 1) << "reports after the abort";
    EXPECT_EQ(ListTree(Dir()), std::vector<std::string>{"entry.bin"}) << stop_at;

    g_reports = 0;
    const TMemJob job = RunMemPack("stopped.tar.apl", ReadFile(At("entry.bin")), 50000);
    EXPECT_EQ(job.end, E_EABORTED) << stop_at;
  }
  Api().SetProcessDataProc(nullptr, RecordProgress);
}

}  // namespace
}  // namespace host
