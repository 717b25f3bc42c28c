// Several threads calling the plugin at once, as Double Commander does: it lists on its
// window thread while it tests, extracts and packs on worker threads. The module keeps one
// archive at a time, and each call holds the module's lock for its whole length, so a call
// never sees the state halfway through another call. Reading rounds that interleave may
// see each other's archive or stop early, but whatever one call reports is whole: a header
// of one archive, an extracted file of one entry; and a call that needs no earlier call
// (PackFiles, a memory job on its own) succeeds as if it ran alone.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "host_support.h"

namespace host {

extern "C" int CountProgressOfThreads(char*, int);

namespace {

std::atomic<int> progress_reports{0};

}  // namespace

extern "C" int CountProgressOfThreads(char*, int) {
  ++progress_reports;
  return 1;
}

namespace {

// Lets every thread start at once. A mutex and a condition variable rather than std::latch:
// the MinGW build's latch (libstdc++'s atomic wait without a futex) can miss a wake-up and
// leave the test waiting for ever.
class TStartGate {
 public:
  explicit TStartGate(int count) : waiting_(count) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      opened_.notify_all();
      return;
    }
    opened_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int waiting_;
};

// What a listing says of an archive, taken from one header.
using TReport = std::tuple<std::string, int, int>;  // FileName, UnpSize, PackSize

TReport ReportOf(const tHeaderData& header) {
  return {std::string(header.FileName), header.UnpSize, header.PackSize};
}

bool IsResultCode(int code) {
  return code == 0 || (code >= E_END_ARCHIVE && code <= E_NOT_SUPPORTED);
}

struct TSample {
  std::string name;
  std::string data;
};

TSample Sample(int index) {
  const TData kinds[] = {TData::Text, TData::Random, TData::Zeros};
  return {"sample-" + std::to_string(index) + ".bin",
          MakeData(30000 + 17771 * static_cast<std::size_t>(index % 8), kinds[index % 3],
                   static_cast<std::uint32_t>(index + 7))};
}

// One reading round as a file manager makes it, with nothing asserted: what came back.
struct TRound {
  std::vector<int> codes;        // of every call
  std::vector<TReport> reports;  // of each ReadHeader that answered an entry
  std::vector<int> processed;    // ProcessFile's answer for the first entry, one per round
};

void ReadingRound(const fs::path& archive, int operation, const std::string& dest_name,
                  TRound& round) {
  TText name(ToAnsi(archive));
  tOpenArchiveData open{};
  open.ArcName = name.get();
  open.OpenMode = operation == PK_SKIP ? PK_OM_LIST : PK_OM_EXTRACT;
  const HANDLE handle = Api().OpenArchive(&open);
  if (handle == nullptr) {
    round.codes.push_back(open.OpenResult);
    round.processed.push_back(-1);
    return;
  }
  int processed = -1;
  // Another round's OpenArchive may start this one over: read on a little, skipping.
  for (int entry = 0; entry < 3; ++entry) {
    tHeaderData header{};
    const int read = Api().ReadHeader(handle, &header);
    round.codes.push_back(read);
    if (read != 0) break;
    round.reports.push_back(ReportOf(header));
    TText dest(entry == 0 ? dest_name : "");
    const int answer =
        Api().ProcessFile(handle, entry == 0 ? operation : PK_SKIP, nullptr, dest.get());
    round.codes.push_back(answer);
    if (entry == 0) processed = answer;
  }
  round.codes.push_back(Api().CloseArchive(handle));
  round.processed.push_back(processed);
}

class Threads : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Api().SetProcessDataProc(nullptr, CountProgressOfThreads);
  }

  // The report a lone listing gives of the archive.
  TReport ListedAlone(const fs::path& archive) {
    tHeaderData header{};
    EXPECT_EQ(ReadRound(archive, PK_SKIP, std::nullopt, "", &header), 0);
    return ReportOf(header);
  }

  // Extracts alone and answers the bytes.
  std::string ExtractedAlone(const fs::path& archive, const std::string& file) {
    EXPECT_EQ(ExtractTo(archive, At(file)), 0) << archive;
    return ReadFile(At(file));
  }

  fs::path Source(const TSample& sample) {
    const fs::path folder = At("source-" + sample.name);
    fs::create_directories(folder);
    WriteFile(folder / sample.name, sample.data);
    return folder / sample.name;
  }
};

TEST_F(Threads, PackingOnSeveralThreadsAtOnceGivesEachArchiveItsOwnFile) {
  constexpr int kFilePackers = 3;
  constexpr int kRounds = 4;
  std::vector<TSample> samples;
  std::vector<fs::path> sources;
  for (int i = 0; i < kFilePackers * kRounds; ++i) {
    samples.push_back(Sample(i));
    sources.push_back(Source(samples.back()));
  }
  std::vector<std::string> memory_inputs;
  for (int round = 0; round < kRounds; ++round) memory_inputs.push_back(Sample(50 + round).data);

  std::vector<std::vector<int>> codes(kFilePackers);
  std::vector<TMemJob> jobs(kRounds);
  TStartGate start(kFilePackers + 1);
  std::vector<std::thread> threads;
  for (int packer = 0; packer < kFilePackers; ++packer) {
    threads.emplace_back([&, packer] {
      start.ArriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        const int index = packer * kRounds + round;
        codes[packer].push_back(
            PackFile(At("packed-" + std::to_string(index) + ".apl"), sources[index]));
      }
    });
  }
  threads.emplace_back([&] {
    start.ArriveAndWait();
    for (int round = 0; round < kRounds; ++round)
      jobs[round] = RunMemPack("memory-" + std::to_string(round) + ".tar.apl", memory_inputs[round],
                               512 * (1 + round), 4096);
  });
  for (std::thread& thread : threads) thread.join();

  for (int packer = 0; packer < kFilePackers; ++packer)
    EXPECT_EQ(codes[packer], std::vector<int>(kRounds, 0)) << "packer " << packer;
  for (int index = 0; index < kFilePackers * kRounds; ++index) {
    SCOPED_TRACE(samples[index].name);
    const fs::path archive = At("packed-" + std::to_string(index) + ".apl");
    EXPECT_EQ(std::get<0>(ListedAlone(archive)), samples[index].name);
    EXPECT_EQ(ExtractedAlone(archive, "out-" + std::to_string(index)), samples[index].data);
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("memory job " + std::to_string(round));
    ASSERT_EQ(jobs[round].end, MEMPACK_DONE);
    const fs::path archive = At("memory-" + std::to_string(round) + ".apl");
    WriteFile(archive, jobs[round].archive);
    EXPECT_EQ(ExtractedAlone(archive, "memory-out-" + std::to_string(round)), memory_inputs[round]);
  }
  EXPECT_GT(progress_reports.load(), 0);
}

TEST_F(Threads, ListingTestingExtractingAndPackingAtOnceReportOnlyWholeArchives) {
  constexpr int kArchives = 3;
  constexpr int kRounds = 30;
  std::vector<TSample> samples;
  std::vector<fs::path> archives;
  std::set<TReport> known;
  std::set<std::string> known_data;
  for (int i = 0; i < kArchives; ++i) {
    samples.push_back(Sample(i));
    archives.push_back(
        PackedArchive(samples[i].data, samples[i].name, "listed-" + std::to_string(i) + ".apl"));
    known.insert(ListedAlone(archives[i]));
    known_data.insert(samples[i].data);
  }
  // What the packing thread packs; a reading round may come to see its archives too.
  std::vector<TSample> to_pack;
  std::vector<fs::path> to_pack_sources;
  for (int i = 0; i < kRounds / 5; ++i) {
    to_pack.push_back(Sample(100 + i));
    to_pack_sources.push_back(Source(to_pack.back()));
    const fs::path trial = At("trial.apl");
    ASSERT_EQ(PackFile(trial, to_pack_sources.back()), 0);
    known.insert(ListedAlone(trial));
    known_data.insert(to_pack.back().data);
    fs::remove(trial);
  }

  std::vector<TRound> listers(2), testers(1), extractors(1);
  std::vector<int> pack_codes;
  TStartGate start(5);
  std::vector<std::thread> threads;
  auto reading = [&](std::vector<TRound>& rounds, std::size_t which, int operation) {
    threads.emplace_back([&, which, operation] {
      start.ArriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        const fs::path archive = archives[static_cast<std::size_t>(round) % archives.size()];
        const std::string dest =
            operation == PK_EXTRACT ? ToAnsi(At("extracted-" + std::to_string(round))) : "";
        ReadingRound(archive, operation, dest, rounds[which]);
      }
    });
  };
  reading(listers, 0, PK_SKIP);
  reading(listers, 1, PK_SKIP);
  reading(testers, 0, PK_TEST);
  reading(extractors, 0, PK_EXTRACT);
  threads.emplace_back([&] {
    start.ArriveAndWait();
    for (std::size_t i = 0; i < to_pack.size(); ++i)
      pack_codes.push_back(
          PackFile(At("repacked-" + std::to_string(i) + ".apl"), to_pack_sources[i]));
  });
  for (std::thread& thread : threads) thread.join();

  std::size_t reports = 0;
  for (const auto* group : {&listers, &testers, &extractors}) {
    for (const TRound& round : *group) {
      for (int code : round.codes) EXPECT_TRUE(IsResultCode(code)) << code;
      for (const TReport& report : round.reports) {
        EXPECT_TRUE(known.count(report) == 1) << "a torn header: " << std::get<0>(report) << ", "
                                              << std::get<1>(report) << ", " << std::get<2>(report);
      }
      reports += round.reports.size();
    }
  }
  EXPECT_GE(reports, static_cast<std::size_t>(kRounds)) << "the reading rounds saw entries";
  // An extraction that answered success wrote one whole entry.
  ASSERT_EQ(extractors[0].processed.size(), static_cast<std::size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round) {
    if (extractors[0].processed[static_cast<std::size_t>(round)] != 0) continue;
    EXPECT_EQ(known_data.count(ReadFile(At("extracted-" + std::to_string(round)))), 1u)
        << "extraction " << round << " succeeded but wrote no whole entry";
  }
  EXPECT_EQ(pack_codes, std::vector<int>(to_pack.size(), 0));

  // Afterwards the module works as if nothing had happened.
  for (int i = 0; i < kArchives; ++i) {
    SCOPED_TRACE(samples[i].name);
    EXPECT_EQ(TestArchive(archives[i]), 0);
    EXPECT_EQ(ExtractedAlone(archives[i], "after-" + std::to_string(i)), samples[i].data);
  }
  for (std::size_t i = 0; i < to_pack.size(); ++i) {
    SCOPED_TRACE(to_pack[i].name);
    EXPECT_EQ(ExtractedAlone(At("repacked-" + std::to_string(i) + ".apl"),
                             "repacked-out-" + std::to_string(i)),
              to_pack[i].data);
  }
}

}  // namespace
}  // namespace host
