// Several threads calling the plugin at once, as Double Commander does: it lists on its
// window thread while it tests, extracts and packs on worker threads. Every open archive
// has its own handle and state, so each caller gets what it would get alone, however the
// calls interleave; and no call waits for another's long work unless it shares its state.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
  // Read to the end: a round of its own sees one entry, then the end of the archive.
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

TEST_F(Threads, ListingTestingExtractingAndPackingAtOnceGiveEachCallerItsOwnArchive) {
  constexpr int kArchives = 3;
  constexpr int kRounds = 30;
  std::vector<TSample> samples;
  std::vector<fs::path> archives;
  std::vector<TReport> alone;
  for (int i = 0; i < kArchives; ++i) {
    samples.push_back(Sample(i));
    archives.push_back(
        PackedArchive(samples[i].data, samples[i].name, "listed-" + std::to_string(i) + ".apl"));
    alone.push_back(ListedAlone(archives[i]));
  }
  std::vector<TSample> to_pack;
  std::vector<fs::path> to_pack_sources;
  for (int i = 0; i < kRounds / 5; ++i) {
    to_pack.push_back(Sample(100 + i));
    to_pack_sources.push_back(Source(to_pack.back()));
  }

  // Each reading thread starts at another archive, so that rounds on different archives
  // overlap all the time.
  std::vector<TRound> listers(2), testers(1), extractors(1);
  std::vector<int> pack_codes;
  TStartGate start(5);
  std::vector<std::thread> threads;
  auto archive_of = [&](std::size_t which, int operation, int round) {
    return (static_cast<std::size_t>(round) + which + static_cast<std::size_t>(operation)) %
           archives.size();
  };
  auto reading = [&](std::vector<TRound>& rounds, std::size_t which, int operation) {
    threads.emplace_back([&, which, operation] {
      start.ArriveAndWait();
      for (int round = 0; round < kRounds; ++round) {
        const fs::path archive = archives[archive_of(which, operation, round)];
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

  // Every round: open, one entry, its operation, the end, close; all answering success,
  // the entry the one of its own archive.
  const std::vector<int> whole_round = {0, 0, E_END_ARCHIVE, 0};
  auto check = [&](const std::vector<TRound>& rounds, int operation) {
    for (std::size_t which = 0; which < rounds.size(); ++which) {
      const TRound& round = rounds[which];
      ASSERT_EQ(round.reports.size(), static_cast<std::size_t>(kRounds));
      for (int r = 0; r < kRounds; ++r) {
        const std::size_t archive = archive_of(which, operation, r);
        EXPECT_EQ(round.reports[static_cast<std::size_t>(r)], alone[archive])
            << "operation " << operation << ", round " << r << " listed another archive";
        EXPECT_EQ(round.processed[static_cast<std::size_t>(r)], 0) << "round " << r;
      }
      EXPECT_EQ(round.codes.size(), whole_round.size() * kRounds);
      for (std::size_t at = 0; at < round.codes.size(); ++at)
        EXPECT_EQ(round.codes[at], whole_round[at % whole_round.size()]) << "call " << at;
    }
  };
  check(listers, PK_SKIP);
  check(testers, PK_TEST);
  check(extractors, PK_EXTRACT);
  for (int round = 0; round < kRounds; ++round)
    EXPECT_EQ(ReadFile(At("extracted-" + std::to_string(round))),
              samples[archive_of(0, PK_EXTRACT, round)].data)
        << "extraction " << round << " wrote another archive's entry";
  EXPECT_EQ(pack_codes, std::vector<int>(to_pack.size(), 0));
  for (std::size_t i = 0; i < to_pack.size(); ++i) {
    SCOPED_TRACE(to_pack[i].name);
    EXPECT_EQ(ExtractedAlone(At("repacked-" + std::to_string(i) + ".apl"),
                             "repacked-out-" + std::to_string(i)),
              to_pack[i].data);
  }
}

// A thread that has read the header of archive A stops before its ProcessFile, as Double
// Commander does while it asks whether to overwrite; meanwhile another thread lists, tests,
// extracts and packs other archives. A then extracts and tests its own entry.
TEST_F(Threads, EverythingBetweenReadHeaderAndProcessFileLeavesTheArchiveItsOwnValues) {
  const TSample a = Sample(1), b = Sample(2);
  const fs::path archive_a = PackedArchive(a.data, a.name, "a.apl");
  const fs::path archive_b = PackedArchive(b.data, b.name, "b.apl");
  const fs::path source = Source(Sample(3));

  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;  // 1: A has read its header; 2: the other thread is done
  auto wait_for = [&](int wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step >= wanted; });
  };
  auto reach = [&](int value) {
    std::lock_guard<std::mutex> lock(mutex);
    step = value;
    changed.notify_all();
  };

  std::vector<int> codes_a;
  TRound others;
  int pack_code = -1;
  TMemJob memory_job;
  std::thread reader_a([&] {
    TText name(ToAnsi(archive_a));
    tOpenArchiveData open{};
    open.ArcName = name.get();
    open.OpenMode = PK_OM_EXTRACT;
    const HANDLE handle = Api().OpenArchive(&open);
    tHeaderData header{};
    codes_a.push_back(Api().ReadHeader(handle, &header));
    codes_a.push_back(header.UnpSize == static_cast<int>(a.data.size()) ? 0 : -1);
    reach(1);
    wait_for(2);
    TText dest(ToAnsi(At("a.out")));
    codes_a.push_back(Api().ProcessFile(handle, PK_EXTRACT, nullptr, dest.get()));
    codes_a.push_back(Api().ProcessFile(handle, PK_TEST, nullptr, nullptr));
    codes_a.push_back(Api().ReadHeader(handle, &header));
    codes_a.push_back(Api().CloseArchive(handle));
  });
  std::thread other([&] {
    wait_for(1);
    ReadingRound(archive_b, PK_SKIP, "", others);
    ReadingRound(archive_b, PK_TEST, "", others);
    ReadingRound(archive_b, PK_EXTRACT, ToAnsi(At("b.out")), others);
    pack_code = PackFile(At("c.apl"), source);
    memory_job = RunMemPack("d.tar.apl", Sample(4).data);
    reach(2);
  });
  reader_a.join();
  other.join();

  EXPECT_EQ(codes_a, (std::vector<int>{0, 0, 0, 0, E_END_ARCHIVE, 0}));
  EXPECT_EQ(ReadFile(At("a.out")), a.data);
  EXPECT_EQ(others.processed, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ReadFile(At("b.out")), b.data);
  EXPECT_EQ(pack_code, 0);
  EXPECT_EQ(memory_job.end, MEMPACK_DONE);
}

// Two threads each running in-memory jobs of 2 MB, round after round: every job gets its
// own archive back, holding its own stream and nothing of the other's.
TEST_F(Threads, InMemoryJobsOnTwoThreadsAtOnceEachGetTheirOwnArchive) {
  constexpr int kJobsAtOnce = 2;
  constexpr int kRounds = 8;
  std::vector<std::string> inputs;
  for (int thread = 0; thread < kJobsAtOnce; ++thread)
    inputs.push_back(MakeData(2 << 20, TData::Random, static_cast<std::uint32_t>(thread + 3)));
  std::vector<std::vector<TMemJob>> jobs(kJobsAtOnce);
  TStartGate start(kJobsAtOnce);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kJobsAtOnce; ++thread) {
    threads.emplace_back([&, thread] {
      start.ArriveAndWait();
      for (int round = 0; round < kRounds; ++round)
        jobs[thread].push_back(RunMemPack("job-" + std::to_string(thread) + ".tar.apl",
                                          inputs[thread], 4096u << thread, 8192));
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int thread = 0; thread < kJobsAtOnce; ++thread) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("thread " + std::to_string(thread) + ", round " + std::to_string(round));
      const TMemJob& job = jobs[thread][round];
      ASSERT_EQ(job.end, MEMPACK_DONE);
      const fs::path archive = At("job.apl");
      WriteFile(archive, job.archive);
      tHeaderData header{};
      EXPECT_EQ(ReadRound(archive, PK_SKIP, std::nullopt, "", &header), 0);
      EXPECT_STREQ(header.FileName, ("job-" + std::to_string(thread) + ".tar").c_str());
      EXPECT_EQ(ExtractedAlone(archive, "job.out"), inputs[thread]);
    }
  }
}

// While one thread packs or extracts, another thread's calls that share no state with it
// answer at once: the first progress report of the long call waits until the other
// thread's calls have all returned. Should any of them wait for the long call, the report
// gives up after a while (so the test fails instead of hanging) and says so.
enum class TLongKind { Pack, Extract, PackInMemory };

struct TLongCall {
  const char* label;
  friend void PrintTo(const TLongCall& value, std::ostream* out) { *out << value.label; }
  TLongKind kind;
};

class ThreadsNoWaiting : public Threads, public ::testing::WithParamInterface<TLongCall> {};

std::mutex g_long_mutex;
std::condition_variable g_long_changed;
bool g_long_reported = false;    // the long call is inside its first progress report
bool g_others_returned = false;  // the other thread's calls have all returned
bool g_gave_up = false;
std::atomic<std::thread::id> g_long_thread{};

extern "C" int HoldTheLongCall(char*, int) {
  if (std::this_thread::get_id() != g_long_thread.load()) return 1;
  std::unique_lock<std::mutex> lock(g_long_mutex);
  if (g_long_reported) return 1;
  g_long_reported = true;
  g_long_changed.notify_all();
  if (!g_long_changed.wait_for(lock, std::chrono::seconds(30), [] { return g_others_returned; }))
    g_gave_up = true;
  return 1;
}

TEST_P(ThreadsNoWaiting, CallsOfAnotherThreadAnswerWhileALongCallRuns) {
  const TSample big{"big.bin", MakeData(4 * kBlockSize, TData::Random)};
  const fs::path big_source = Source(big);
  const fs::path big_archive = PackedArchive(big.data, big.name, "big.apl");
  const TSample small = Sample(5);
  const fs::path small_archive = PackedArchive(small.data, small.name, "small.apl");
  g_long_reported = g_others_returned = g_gave_up = false;
  Api().SetProcessDataProc(nullptr, HoldTheLongCall);

  int long_code = -1;
  TMemJob long_job;
  std::thread long_call([&] {
    g_long_thread = std::this_thread::get_id();
    switch (GetParam().kind) {
      case TLongKind::Pack:
        long_code = PackFile(At("new.apl"), big_source);
        break;
      case TLongKind::Extract:
        long_code = ExtractTo(big_archive, At("big.out"));
        break;
      case TLongKind::PackInMemory:
        long_job = RunMemPack("big.tar.apl", big.data);
        long_code = long_job.end == MEMPACK_DONE ? 0 : long_job.end;
        break;
    }
  });
  {
    std::unique_lock<std::mutex> lock(g_long_mutex);
    g_long_changed.wait(lock, [] { return g_long_reported; });
  }
  // The long call sits in its progress report now.
  TText name(ToAnsi(small_archive));
  EXPECT_EQ(Api().CanYouHandleThisFile(name.get()), -1);
  EXPECT_EQ(Api().GetPackerCaps(), PK_CAPS_NEW | PK_CAPS_OPTIONS | PK_CAPS_MEMPACK |
                                       PK_CAPS_BY_CONTENT | PK_CAPS_SEARCHTEXT);
  UseConfigFolder(Api(), Host().root / "config" / "wincmd.ini");
  Api().SetChangeVolProc(nullptr, nullptr);
  tHeaderData header{};
  EXPECT_EQ(ReadRound(small_archive, PK_SKIP, std::nullopt, "", &header), 0);
  EXPECT_STREQ(header.FileName, small.name.c_str());
  EXPECT_EQ(TestArchive(small_archive), 0);
  EXPECT_EQ(ExtractTo(small_archive, At("small.out")), 0);
  EXPECT_EQ(ReadFile(At("small.out")), small.data);
  EXPECT_EQ(RunMemPack("m.tar.apl", small.data).end, MEMPACK_DONE);
  Api().SetProcessDataProc(nullptr, RecordProgress);
  {
    std::lock_guard<std::mutex> lock(g_long_mutex);
    g_others_returned = true;
    g_long_changed.notify_all();
  }
  long_call.join();
  EXPECT_FALSE(g_gave_up) << "a call of the other thread waited for the long call";
  EXPECT_EQ(long_code, 0);
  switch (GetParam().kind) {
    case TLongKind::Pack:
      EXPECT_EQ(ExtractedAlone(At("new.apl"), "new.out"), big.data);
      break;
    case TLongKind::Extract:
      EXPECT_EQ(ReadFile(At("big.out")), big.data);
      break;
    case TLongKind::PackInMemory:
      WriteFile(At("memory.apl"), long_job.archive);
      EXPECT_EQ(ExtractedAlone(At("memory.apl"), "memory.out"), big.data);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(LongCalls, ThreadsNoWaiting,
                         ::testing::Values(TLongCall{"Packing", TLongKind::Pack},
                                           TLongCall{"Extracting", TLongKind::Extract},
                                           TLongCall{"PackingInMemory", TLongKind::PackInMemory}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace host
