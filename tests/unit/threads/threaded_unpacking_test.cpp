// Unpacking with the real library on several workers, the pipeline's other direction: for
// every thread count the same bytes, CRC-32 and progress as on one thread, and for a
// damaged block, a failed write or a cancel at any block the same failure after the same
// blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "engine_fixture.h"
#include "failure.h"
#include "platform.h"
#include "progress.h"

namespace {

constexpr std::int32_t kBlock = 1024;
constexpr int kBlocks = 40;

// Where block `k`'s packed bytes begin in a stream.
std::size_t BlockStart(const TBytes& stream, int k) {
  // Each block is stored as a 4-byte length and then its packed bytes. With lengths 100 and 80,
  // block 1 begins at 4 + 100 + 4 = 108, the last 4 stepping over its own length.
  std::size_t at = 0;
  const std::vector<std::int32_t> lengths = BlockLengths(stream);
  for (int i = 0; i < k; ++i)
    at += 4 + static_cast<std::size_t>(lengths[static_cast<std::size_t>(i)]);
  return at + 4;
}

// The write to the unpacked file numbered `fail_at` (from 0) fails, as on a full disk.
struct TWriteFault {
  std::u16string path;
  int fail_at = -1;
  int writes = 0;
  // Returning the size asked for lets the operation go ahead, and -1 makes it fail. Reads and
  // writes to other files pass uncounted, so the number counts only writes to the unpacked file.
  // The default fail_at of -1 never matches, as the count starts at 0.
  static long long Hook(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                        void* context) {
    auto& fault = *static_cast<TWriteFault*>(context);
    if (kind != platform::IoKind::Write || path != fault.path) return static_cast<long long>(asked);
    return fault.writes++ == fault.fail_at ? -1 : static_cast<long long>(asked);
  }
};

int g_reports = 0;
int g_cancel_at = -1;
std::vector<TProgressReport> g_seen;
// Every report is recorded before the answer is chosen, so the one that cancels is in the list as
// well.
int RecordAndCancel(char* text, int count) {
  g_seen.push_back({text, count});
  return g_reports++ == g_cancel_at ? 0 : 1;
}

// The defaults describe a sound stream unpacked to a file without trouble, so a row in the table
// names only what differs.
struct TUnpackCase {
  const char* title = "";
  std::function<void(TBytes& stream)> damage = nullptr;  // null: the stream stays sound
  int failed_write = -1;                                 // the block whose write fails
  int cancel_at = -1;                                    // the report that answers 0
  bool to_file = true;                                   // else nowhere, as for a test
  int expected_kind = -1;                                // the one-thread run's failure; -1: none
};

// What one run gave.
struct TRun {
  // Stays -1 when the run ends without a failure, the same mark expected_kind uses.
  int kind = -1;
  std::string message;
  std::vector<TProgressReport> reports;
  TBytes out;
  std::uint32_t crc = 0;
};

class ThreadedUnpacking : public EngineTest, public ::testing::WithParamInterface<TUnpackCase> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ConfigureBlockSize(std::u16string(u"1024"));
    // 40660 bytes: 39 full blocks and a last one of 724, so the final block is a short one.
    source_ = MixedBytes(kBlocks * kBlock - 300);
    WriteBytes(Path("source.bin"), source_);
    PackFileToStream(Path("source.bin"), Path("sound.stream"), Job());
    stream_ = ReadBytes(Path("sound.stream"));
    // The cases damage, fail or cancel at fixed block numbers up to 39, which mean nothing unless
    // the stream has exactly 40 blocks.
    ASSERT_EQ(BlockLengths(stream_).size(), static_cast<std::size_t>(kBlocks));
  }

  // Runs one case from a fresh state: the globals are reset, the fault hook is in place only
  // around the unpacking, and the output is read back after both files are closed.
  TRun Unpack(const TBytes& stream, const TUnpackCase& c, const char16_t* threads) {
    WriteBytes(Path("run.stream"), stream);
    g_reports = 0;
    g_cancel_at = c.cancel_at;
    g_seen.clear();
    TWriteFault fault{Path("out.bin"), c.failed_write};
    // The hook keeps a pointer to the local fault, so it has to be taken out again before this
    // method returns.
    platform::SetIoFaultHook(&TWriteFault::Hook, &fault);
    TRun run;
    {
      platform::File in(Path("run.stream"), platform::Access::Read, platform::Share::Read,
                        platform::Disposition::OpenExisting);
      // Created even when the case unpacks to nowhere, so that reading it back gives an empty
      // result. CreateAlways also drops what an earlier run left. It is opened with no sharing, so
      // the inner scope must close it before ReadBytes opens it.
      platform::File out(Path("out.bin"), platform::Access::ReadWrite, platform::Share::None,
                         platform::Disposition::CreateAlways);
      const TUnpackJob job{TProgressSink{&RecordAndCancel}, "out.bin",
                           static_cast<std::int32_t>(source_.size()),
                           ThreadsFromValue(std::u16string(threads), 6)};
      // If UnpackBlocks throws, the assignment to crc never happens and it stays 0, so failed runs
      // compare equal on it.
      std::tie(run.kind, run.message) = FailureOf(
          [&] { run.crc = UnpackBlocks(in, in.Size(), c.to_file ? &out : nullptr, job); });
    }
    platform::SetIoFaultHook(nullptr, nullptr);
    run.reports = g_seen;
    run.out = ReadBytes(Path("out.bin"));
    return run;
  }

  TBytes source_;
  TBytes stream_;
};

// The one-thread run is held to the expected failure and, when sound, to the source itself. The
// other counts are then compared only with that run, including the bytes written before a failure.
TEST_P(ThreadedUnpacking, EveryThreadCountEndsAsOneThreadDoes) {
  const TUnpackCase& c = GetParam();
  TBytes stream = stream_;
  if (c.damage) c.damage(stream);
  const TRun one = Unpack(stream, c, u"1");
  EXPECT_EQ(one.kind, c.expected_kind) << one.message;
  if (c.expected_kind == -1) {
    EXPECT_EQ(one.crc, FileCrc(Path("source.bin")));
    EXPECT_EQ(one.out, c.to_file ? source_ : TBytes{});
  }
  for (const char16_t* threads : {u"2", u"3", u"8", u"0"}) {
    const TRun run = Unpack(stream, c, threads);
    const std::string label = platform::Utf16ToAnsi(threads) + " threads";
    EXPECT_EQ(run.kind, one.kind) << label;
    EXPECT_EQ(run.message, one.message) << label;
    EXPECT_EQ(run.crc, one.crc) << label;
    // Compared as a bool so that a mismatch prints the label and not the contents of both outputs.
    EXPECT_TRUE(run.out == one.out) << label << ": other bytes written";
    ASSERT_EQ(run.reports.size(), one.reports.size()) << label;
    for (std::size_t i = 0; i < one.reports.size(); ++i) {
      EXPECT_EQ(run.reports[i].text, one.reports[i].text) << label << ", report " << i;
      EXPECT_EQ(run.reports[i].count, one.reports[i].count) << label << ", report " << i;
    }
  }
}

// A byte inside block k's packed data, behind its header.
std::function<void(TBytes&)> DamageDataOf(int k) {
  // The offset is worked out when the damage is applied, since no stream exists yet while the
  // table is built. Flipping one bit with XOR changes the byte whatever its value.
  return [k](TBytes& stream) { stream[BlockStart(stream, k) + 24 + 1] ^= 0x40; };
}

const int kBadData = static_cast<int>(TFailureKind::BadData);
const int kWrite = static_cast<int>(TFailureKind::Write);
const int kAborted = static_cast<int>(TFailureKind::Aborted);

// Failures are placed at the first, a middle and the last block, because workers may already hold
// later blocks when an early one fails. The cut takes 3 bytes off the end, so the last block's
// length reaches past the stream.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadedUnpacking,
    ::testing::Values(
        TUnpackCase{.title = "Sound"}, TUnpackCase{.title = "SoundToNowhere", .to_file = false},
        TUnpackCase{
            .title = "DamagedFirstBlock", .damage = DamageDataOf(0), .expected_kind = kBadData},
        TUnpackCase{
            .title = "DamagedMiddleBlock", .damage = DamageDataOf(17), .expected_kind = kBadData},
        TUnpackCase{.title = "DamagedLastBlock",
                    .damage = DamageDataOf(kBlocks - 1),
                    .expected_kind = kBadData},
        TUnpackCase{.title = "DamagedBlockCrc",
                    .damage = [](TBytes& stream) { stream[BlockStart(stream, 17) + 20] ^= 1; },
                    .expected_kind = kBadData},
        TUnpackCase{.title = "DamagedMiddleBlockToNowhere",
                    .damage = DamageDataOf(17),
                    .to_file = false,
                    .expected_kind = kBadData},
        TUnpackCase{
            .title = "NoHeaderInTheMiddle",
            .damage =
                [](TBytes& stream) { std::memcpy(&stream[BlockStart(stream, 20)], "XXXX", 4); },
            .expected_kind = kBadData},
        TUnpackCase{.title = "AClaimBeyondTheEntry",
                    .damage =
                        [](TBytes& stream) {
                          // 15 below the largest signed 32-bit value, so it stays positive if read
                          // as signed and is still far more than the 40660 bytes of the whole
                          // entry.
                          const std::uint32_t claim = 0x7FFFFFF0;
                          std::memcpy(&stream[BlockStart(stream, 10) + 16], &claim, 4);
                        },
                    .expected_kind = kBadData},
        TUnpackCase{.title = "CutInsideTheLastBlock",
                    .damage = [](TBytes& stream) { stream.resize(stream.size() - 3); },
                    .expected_kind = kBadData},
        TUnpackCase{.title = "FailedFirstWrite", .failed_write = 0, .expected_kind = kWrite},
        TUnpackCase{.title = "FailedWriteInTheMiddle", .failed_write = 12, .expected_kind = kWrite},
        TUnpackCase{.title = "CancelAtTheFirstBlock", .cancel_at = 0, .expected_kind = kAborted},
        TUnpackCase{.title = "CancelInTheMiddle", .cancel_at = 20, .expected_kind = kAborted},
        TUnpackCase{
            .title = "CancelAtTheLastBlock", .cancel_at = kBlocks - 1, .expected_kind = kAborted},
        TUnpackCase{.title = "CancelInTheMiddleToNowhere",
                    .cancel_at = 20,
                    .to_file = false,
                    .expected_kind = kAborted}),
    [](const auto& info) { return std::string(info.param.title); });

// A hand-made stream whose later blocks are larger than its first: they are unpacked on
// the calling thread alone, and the bytes are the same for every thread count.
TEST_F(EngineTest, AStreamWithLargerLaterBlocksUnpacksTheSameOnEveryThreadCount) {
  // The first 1000 bytes make one block of 1000. The other 29000, packed at 4096, make seven full
  // blocks and one of 328, so the joined stream has nine blocks.
  const TBytes bytes = MixedBytes(30000);
  const TBytes head(bytes.begin(), bytes.begin() + 1000), rest(bytes.begin() + 1000, bytes.end());
  WriteBytes(Path("head.bin"), head);
  WriteBytes(Path("rest.bin"), rest);
  ConfigureBlockSize(u"1000");
  PackFileToStream(Path("head.bin"), Path("head.stream"), Job());
  ConfigureBlockSize(u"4096");
  PackFileToStream(Path("rest.bin"), Path("rest.stream"), Job());
  TBytes stream = ReadBytes(Path("head.stream"));
  const TBytes tail = ReadBytes(Path("rest.stream"));
  // Two streams can be joined end to end because a stream is just its blocks in a row, each with
  // its own length in front.
  stream.insert(stream.end(), tail.begin(), tail.end());
  WriteBytes(Path("all.stream"), stream);
  WriteBytes(Path("all.bin"), bytes);
  for (const char16_t* threads : {u"1", u"3", u"0"}) {
    platform::File in(Path("all.stream"), platform::Access::Read, platform::Share::Read,
                      platform::Disposition::OpenExisting);
    platform::File out(Path("out.bin"), platform::Access::ReadWrite, platform::Share::None,
                       platform::Disposition::CreateAlways);
    const TUnpackJob job{Progress(), "out.bin", static_cast<std::int32_t>(bytes.size()),
                         ThreadsFromValue(std::u16string(threads), 6)};
    EXPECT_EQ(UnpackBlocks(in, in.Size(), &out, job), FileCrc(Path("all.bin")));
    // The file was opened with no sharing, so it is closed before ReadBytes opens it again.
    out.Close();
    EXPECT_TRUE(ReadBytes(Path("out.bin")) == bytes) << platform::Utf16ToAnsi(threads);
  }
}

}  // namespace
