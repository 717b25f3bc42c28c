// Test and extraction on several workers, as a host sees it: the same file, the same
// progress and the same answer for a damaged archive for every thread count, and the
// settings file, which they read, left as it is.
#include <string>
#include <vector>

#include "host_support.h"

namespace host {
namespace {

constexpr int kSmallBlock = 4096;
constexpr int kBlocks = 60;

class ThreadedUnpack : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Configure("1");
    data_ = MakeData(kBlocks / 2 * kSmallBlock, TData::Text, 3) +
            MakeData(kBlocks / 2 * kSmallBlock - 5, TData::Random, 4);
    archive_ = PackedArchive(data_, "entry.bin", "packed.apl");
  }
  // The settings file, with the threads key written as a user might write it.
  static std::string Configure(const std::string& threads) {
    const std::string text = "[packer_options]\r\nblock_size=" + std::to_string(kSmallBlock) +
                             "\r\nthreads = " + threads + "\r\n";
    WriteFile(Settings(), text);
    return text;
  }
  static fs::path Settings() { return Host().root / "config" / "aplib-config.ini"; }

  std::string data_;
  fs::path archive_;
};

const std::vector<std::string> kCounts = {"2", "3", "0x8", "0"};

TEST_F(ThreadedUnpack, EveryThreadCountGivesTheSameFileAndProgress) {
  Progress().calls.clear();
  ASSERT_EQ(TestArchive(archive_), 0);
  ASSERT_EQ(ExtractTo(archive_, At("out.bin")), 0);
  ASSERT_TRUE(ReadFile(At("out.bin")) == data_);
  const std::vector<TProgressCall> one = Progress().calls;
  ASSERT_EQ(one.size(), 2u * kBlocks);
  for (const std::string& threads : kCounts) {
    const std::string settings = Configure(threads);
    Progress().calls.clear();
    EXPECT_EQ(TestArchive(archive_), 0) << threads;
    EXPECT_EQ(ExtractTo(archive_, At("out.bin")), 0) << threads;
    EXPECT_TRUE(ReadFile(At("out.bin")) == data_) << threads << " threads";
    ASSERT_EQ(Progress().calls.size(), one.size()) << threads;
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(Progress().calls[i].name, one[i].name) << threads << ", report " << i;
      EXPECT_EQ(Progress().calls[i].size, one[i].size) << threads << ", report " << i;
    }
    EXPECT_EQ(ReadFile(Settings()), settings) << "the settings file was written";
  }
}

TEST_F(ThreadedUnpack, ADamagedBlockAnswersTheSameAfterTheSameReportsForEveryThreadCount) {
  TArchiveParts parts = SplitArchive(ReadFile(archive_));
  const std::vector<std::int32_t> lengths = BlockLengths(parts.stream);
  ASSERT_EQ(lengths.size(), static_cast<std::size_t>(kBlocks));
  std::size_t at = 0;
  for (int i = 0; i < 41; ++i)
    at += 4 + static_cast<std::size_t>(lengths[static_cast<std::size_t>(i)]);
  parts.stream[at + 4 + 30] ^= 0x20;  // inside block 41's packed data
  WriteFile(At("damaged.apl"), JoinArchive(parts.text, parts.stream));
  const std::vector<std::string> before = ListTree(Dir());
  for (const std::string& threads : std::vector<std::string>{"1", "2", "3", "0x8", "0"}) {
    Configure(threads);
    Progress().calls.clear();
    EXPECT_EQ(TestArchive(At("damaged.apl")), E_BAD_DATA) << threads;
    EXPECT_EQ(Progress().calls.size(), 41u) << threads << ": reports before the damaged block";
    EXPECT_EQ(ExtractTo(At("damaged.apl"), At("out.bin")), E_BAD_DATA) << threads;
    EXPECT_EQ(ListTree(Dir()), before) << threads << ": a file was left";
  }
}

}  // namespace
}  // namespace host
