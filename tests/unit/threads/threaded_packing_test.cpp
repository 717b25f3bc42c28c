// Packing with the real library on several workers: the same stream, CRC-32 and progress
// as on one thread for every thread count and block count, the host's abort, and the
// threads setting, which packing reads and never writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "engine_fixture.h"
#include "pack_job.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"

namespace {

class ThreadedPacking : public EngineTest {
 protected:
  // Replaces the whole settings file, so nothing carries over from an earlier call. With nullopt
  // the threads key is left out altogether, which is a different case from an empty value.
  void Configure(std::int32_t block_size, const std::optional<std::string>& threads) {
    std::string text = "[packer_options]\nblock_size=" + std::to_string(block_size) + "\n";
    if (threads) text += "threads=" + *threads + "\n";
    WriteBytes(Path("aplib-config.ini"), TextBytes(text));
  }

  struct TRun {
    TBytes stream;
    std::vector<TProgressReport> reports;
    std::uint32_t crc = 0;
  };

  TRun Pack(std::int32_t block_size, const std::optional<std::string>& threads) {
    Configure(block_size, threads);
    // Reports pile up across packs within one test, so they are cleared here to leave only this
    // run's reports in the result.
    Reports().clear();
    const std::uint32_t crc = PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
    return TRun{ReadBytes(Path("stream.tmp")), Reports(), crc};
  }
};

// The title becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct TStreamCase {
  const char* title;
  std::size_t size;
  std::int32_t block_size;
};

class SameStream : public ThreadedPacking, public ::testing::WithParamInterface<TStreamCase> {};

TEST_P(SameStream, ForEveryThreadCountWithTheSameProgress) {
  const TStreamCase& c = GetParam();
  WriteBytes(Path("source.bin"), MixedBytes(c.size));
  // The reference run has no threads key, which reads as one thread. The loop then repeats "1"
  // explicitly and ends with "0", one worker for each processor up to 64.
  const TRun one = Pack(c.block_size, std::nullopt);
  // Without this, an empty list of reports would make the comparisons below pass without comparing
  // anything. It holds for the empty source too.
  ASSERT_FALSE(one.reports.empty());
  // The CRC-32 is that of the bytes packed, read once, in block order.
  EXPECT_EQ(one.crc, FileCrc(Path("source.bin")));
  for (const char* threads : {"1", "2", "3", "8", "0"}) {
    const TRun run = Pack(c.block_size, threads);
    EXPECT_EQ(run.stream, one.stream) << threads << " threads";
    EXPECT_EQ(run.crc, one.crc) << threads << " threads";
    // Stops the test on a mismatch, because the loop below indexes both lists by the reference's
    // size.
    ASSERT_EQ(run.reports.size(), one.reports.size()) << threads << " threads";
    for (std::size_t i = 0; i < one.reports.size(); ++i) {
      EXPECT_EQ(run.reports[i].text, one.reports[i].text) << threads << " threads, report " << i;
      EXPECT_EQ(run.reports[i].count, one.reports[i].count) << threads << " threads, report " << i;
    }
  }
}

// FewerBlocksThanThreads is 3077 bytes, so three full blocks and one of 5 bytes: four blocks for
// up to eight workers. ManyBlocksExactly fills 32 blocks with no short one at the end, and
// LargeBlocks makes five, the last of 37856 bytes.
INSTANTIATE_TEST_SUITE_P(
    BlockCounts, SameStream,
    ::testing::Values(TStreamCase{"Empty", 0, 1024}, TStreamCase{"OneBlock", 1000, 1024},
                      TStreamCase{"FewerBlocksThanThreads", 3 * 1024 + 5, 1024},
                      TStreamCase{"ManyBlocks", 60 * 1024, 1024},
                      TStreamCase{"ManyBlocksExactly", 64 * 1024, 2048},
                      TStreamCase{"LargeBlocks", 300 * 1000, 65536}),
    [](const auto& info) { return std::string(info.param.title); });

// The host's callback: records the thread it runs on and answers 0 at one report.
std::thread::id g_caller;
// The callback gets only a text and a number, with no context pointer, so its state lives in
// globals that each case resets before it packs.
bool g_on_caller = true;
int g_reports = 0;
int g_stop_at = -1;
int CountAndStop(char*, int) {
  if (std::this_thread::get_id() != g_caller) g_on_caller = false;
  // The old value is compared and the count goes up either way. With g_stop_at 5 the sixth report
  // answers 0 and leaves g_reports at 6; a later report would raise it further.
  return g_reports++ == g_stop_at ? 0 : 1;
}

struct TAbortCase {
  const char* threads;  // nullptr: no threads key
  int stop_at;
};

class HostAbort : public ThreadedPacking, public ::testing::WithParamInterface<TAbortCase> {};

TEST_P(HostAbort, AZeroAnswerStopsTheRunAtThatBlock) {
  const TAbortCase& c = GetParam();
  // 40 blocks of 1024 bytes with one report each, so stop_at may run from 0 to 39.
  WriteBytes(Path("source.bin"), MixedBytes(40 * 1024));
  Configure(1024, c.threads ? std::optional<std::string>(c.threads) : std::nullopt);
  g_caller = std::this_thread::get_id();
  g_on_caller = true;
  g_reports = 0;
  g_stop_at = c.stop_at;
  const TPackJob job = StartPackJob(TProgressSink{&CountAndStop});
  const auto [kind, message] =
      FailureOf([&] { PackFileToStream(Path("source.bin"), Path("stream.tmp"), job); });
  EXPECT_TRUE(g_on_caller) << "the host's callback ran on a worker";
  EXPECT_EQ(kind, KindOf(TFailureKind::Aborted)) << message;
  EXPECT_EQ(g_reports, c.stop_at + 1) << "reports went on after the abort";
  // What was written before the answer stays, as with any failure: the caller removes it.
  EXPECT_EQ(BlockLengths(ReadBytes(Path("stream.tmp"))).size(),
            static_cast<std::size_t>(c.stop_at + 1));
}

// Stopping at 39 answers 0 on the last block, when nothing is left to pack, and must still end as
// an abort. The rows with "1" or no key hold one thread to the same result.
INSTANTIATE_TEST_SUITE_P(Table, HostAbort,
                         ::testing::Values(TAbortCase{"3", 0}, TAbortCase{"3", 5},
                                           TAbortCase{"8", 39}, TAbortCase{"0", 2},
                                           TAbortCase{nullptr, 0}, TAbortCase{"1", 5},
                                           TAbortCase{nullptr, 39}));

struct TSettingCase {
  const char16_t* value;  // nullptr: no key
  std::int32_t count;     // with 6 processors
};

class ThreadsSetting : public ::testing::TestWithParam<TSettingCase> {};

TEST_P(ThreadsSetting, ReadsLikeTheBlockSize) {
  const TSettingCase& c = GetParam();
  const auto text = c.value ? std::optional<std::u16string>(c.value) : std::nullopt;
  const TThreadsSetting threads = ThreadsFromValue(text, 6);
  EXPECT_EQ(threads.count, c.count);
}

// Hexadecimal and a leading space are accepted. Zero takes the processor count, here 6, and 65 is
// cut to 64. A negative number or trailing text falls back to 1.
INSTANTIATE_TEST_SUITE_P(Table, ThreadsSetting,
                         ::testing::Values(TSettingCase{nullptr, 1}, TSettingCase{u"", 1},
                                           TSettingCase{u"1", 1}, TSettingCase{u"2", 2},
                                           TSettingCase{u" 8", 8}, TSettingCase{u"0x10", 16},
                                           TSettingCase{u"0", 6}, TSettingCase{u"64", 64},
                                           TSettingCase{u"65", 64}, TSettingCase{u"100000", 64},
                                           TSettingCase{u"-2", 1}, TSettingCase{u"4 threads", 1}));

TEST(ThreadsSettingCores, ZeroMeansEveryProcessorUpTo64) {
  EXPECT_EQ(ThreadsFromValue(u"0", 1).count, 1);
  EXPECT_EQ(ThreadsFromValue(u"0", 200).count, 64);
  EXPECT_GE(platform::AvailableProcessors(), 1);
}

// The threads=9 under [other] must not be picked up: without a key in [packer_options] the count
// is 1. The file is compared byte for byte, so rewriting 0x3 as 3 or adding a missing key would
// fail.
TEST_F(ThreadedPacking, TheSettingIsReadAndNeverWritten) {
  WriteBytes(Path("source.bin"), MixedBytes(5000));
  const std::string rest = "[other]\nthreads=9\n";
  for (const std::string& line : {std::string("threads = 0x3\n"), std::string()}) {
    WriteBytes(Path("aplib-config.ini"),
               TextBytes("[packer_options]\nblock_size=1024\n" + line + rest));
    EXPECT_EQ(LoadThreadsSetting().count, line.empty() ? 1 : 3);
    PackFileToStream(Path("source.bin"), Path("stream.tmp"), Job());
    EXPECT_EQ(ReadBytes(Path("aplib-config.ini")),
              TextBytes("[packer_options]\nblock_size=1024\n" + line + rest));
  }
}

}  // namespace
