// The block pipeline with steps that only record what happens to them: reads and writes
// on the calling thread in block order, work on workers, an input that ends before the
// count, the first failure in block order raised, and every worker stopped and gone before
// the run returns or throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "block_pipeline.h"

namespace {

// Counts the worker threads alive: each one that ran a pack step holds one of these in
// thread-local storage until it ends.
std::atomic<int> g_workers_alive{0};
struct TWorkerLife {
  TWorkerLife() { ++g_workers_alive; }
  ~TWorkerLife() { --g_workers_alive; }
};

enum class TStep { Read, Work, Write };

struct TFaultAt {
  TStep step;
  std::int64_t block;
};

// Steps over `blocks` blocks that record each call and throw where a case says.
class TRecordingRun {
 public:
  // The input ends at block `end_at`: its read answers End. The blocks `for_caller` are
  // read as blocks for the calling thread.
  explicit TRecordingRun(std::vector<TFaultAt> faults = {}, std::int64_t end_at = -1,
                         std::set<std::int64_t> for_caller = {})
      : caller_(std::this_thread::get_id()), faults_(std::move(faults)), held_(128, -1) {
    steps.read = [this, end_at, for_caller](std::size_t slot, std::int64_t block) {
      OnCaller();
      read_.push_back(block);
      events_.push_back("read " + std::to_string(block));
      if (block == end_at) return TBlockRead::End;
      Throw(TStep::Read, block);
      held_[slot] = block;
      return for_caller.count(block) != 0 ? TBlockRead::LoadedForCaller : TBlockRead::Loaded;
    };
    steps.work = [this](std::size_t slot, std::size_t worker, const TStopSignal&) {
      if (worker_busy_[worker].exchange(true)) overlapped_ = true;
      struct TDone {
        std::atomic<bool>& busy;
        ~TDone() { busy = false; }
      } done{worker_busy_[worker]};
      const std::int64_t block = held_[slot];
      if (std::this_thread::get_id() != caller_) {
        thread_local TWorkerLife life;
        std::lock_guard<std::mutex> hold(mutex_);
        pack_threads_.insert(std::this_thread::get_id());
      } else {
        events_.push_back("work " + std::to_string(block));
      }
      {
        std::lock_guard<std::mutex> hold(mutex_);
        packed_.push_back(block);
      }
      Throw(TStep::Work, block);
      packed_block_[slot] = block;  // what write checks it gets
    };
    steps.write = [this](std::size_t slot, std::int64_t block) {
      OnCaller();
      EXPECT_EQ(packed_block_[slot], block) << "a slot held another block's result";
      written_.push_back(block);
      events_.push_back("write " + std::to_string(block));
      Throw(TStep::Write, block);
    };
  }

  // What happened on the calling thread, in order: reads, writes, and work done there.
  const std::vector<std::string>& CallerEvents() const { return events_; }

  TBlockSteps steps;
  const std::vector<std::int64_t>& Reads() const { return read_; }
  const std::vector<std::int64_t>& Writes() const { return written_; }
  std::size_t PackThreads() const { return pack_threads_.size(); }
  std::size_t Packs() const { return packed_.size(); }
  bool AllOnCaller() const { return all_on_caller_; }
  bool WorkerOverlapped() const { return overlapped_.load(); }

 private:
  void OnCaller() {
    if (std::this_thread::get_id() != caller_) all_on_caller_ = false;
  }
  void Throw(TStep step, std::int64_t block) {
    for (const TFaultAt& fault : faults_)
      if (fault.step == step && fault.block == block)
        throw std::runtime_error(Name(step) + " of block " + std::to_string(block));
  }
  static std::string Name(TStep step) {
    return step == TStep::Read ? "read" : step == TStep::Work ? "work" : "write";
  }

  std::thread::id caller_;
  std::vector<TFaultAt> faults_;
  std::vector<std::int64_t> held_;
  std::int64_t packed_block_[128] = {};
  std::atomic<bool> worker_busy_[64] = {};  // a worker's codec serves one block at a time
  std::atomic<bool> overlapped_{false};
  std::vector<std::int64_t> read_, written_, packed_;
  std::vector<std::string> events_;
  std::mutex mutex_;
  std::set<std::thread::id> pack_threads_;
  bool all_on_caller_ = true;
};

std::vector<std::int64_t> Upto(std::int64_t count) {
  std::vector<std::int64_t> blocks;
  for (std::int64_t b = 0; b < count; ++b) blocks.push_back(b);
  return blocks;
}

struct TShapeCase {
  std::size_t workers;
  std::size_t slots;
  std::int64_t blocks;
};

class PipelineShapes : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(PipelineShapes, EveryBlockOnceInOrderWithReadsAndWritesOnTheCallingThread) {
  const TShapeCase c = GetParam();
  TRecordingRun run;
  RunBlockPipeline(c.workers, c.slots, c.blocks, run.steps);
  EXPECT_EQ(run.Reads(), Upto(c.blocks));
  EXPECT_EQ(run.Writes(), Upto(c.blocks));
  EXPECT_EQ(run.Packs(), static_cast<std::size_t>(c.blocks));
  EXPECT_TRUE(run.AllOnCaller());
  EXPECT_FALSE(run.WorkerOverlapped()) << "one worker packed two blocks at once";
  // One worker, or one block, packs on the calling thread; otherwise never more threads
  // than workers or blocks.
  const std::size_t most = std::min<std::size_t>(c.workers, static_cast<std::size_t>(c.blocks));
  if (most <= 1)
    EXPECT_EQ(run.PackThreads(), 0u);
  else
    EXPECT_LE(run.PackThreads(), most);
  EXPECT_EQ(g_workers_alive.load(), 0) << "a worker outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineShapes,
                         ::testing::Values(TShapeCase{1, 1, 1}, TShapeCase{1, 4, 7},
                                           TShapeCase{2, 2, 1}, TShapeCase{3, 3, 2},
                                           TShapeCase{8, 16, 3}, TShapeCase{2, 2, 9},
                                           TShapeCase{3, 1, 40}, TShapeCase{3, 7, 40},
                                           TShapeCase{8, 16, 200}, TShapeCase{64, 64, 100}));

// An input that ends before the count the run was given (a block stream, whose blocks are
// known only as they are read): the run ends after the blocks before the end, with no read
// beyond it.
struct TEndCase {
  std::size_t workers;
  std::int64_t end_at;
};

class PipelineEnd : public ::testing::TestWithParam<TEndCase> {};

TEST_P(PipelineEnd, TheRunEndsAfterTheBlocksBeforeTheEnd) {
  const TEndCase c = GetParam();
  TRecordingRun run({}, c.end_at);
  RunBlockPipeline(c.workers, 2 * c.workers, 50, run.steps);
  EXPECT_EQ(run.Writes(), Upto(c.end_at));
  std::vector<std::int64_t> reads = Upto(c.end_at);
  reads.push_back(c.end_at);
  EXPECT_EQ(run.Reads(), reads) << "a read after the end";
  EXPECT_EQ(run.Packs(), static_cast<std::size_t>(c.end_at));
  EXPECT_EQ(g_workers_alive.load(), 0) << "a worker outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineEnd,
                         ::testing::Values(TEndCase{1, 0}, TEndCase{1, 7}, TEndCase{3, 0},
                                           TEndCase{3, 1}, TEndCase{3, 6}, TEndCase{8, 20},
                                           TEndCase{8, 49}));

// A block too large for company: the calling thread works on it once every block before
// it is written, with no block after it read meanwhile, and the run goes on in order.
struct TForCallerCase {
  std::size_t workers;
  std::set<std::int64_t> for_caller;
};

class PipelineForCaller : public ::testing::TestWithParam<TForCallerCase> {};

TEST_P(PipelineForCaller, WorksOnTheCallingThreadAloneAndInOrder) {
  const TForCallerCase c = GetParam();
  constexpr std::int64_t kBlocks = 20;
  TRecordingRun run({}, -1, c.for_caller);
  RunBlockPipeline(c.workers, 2 * c.workers, kBlocks, run.steps);
  EXPECT_EQ(run.Reads(), Upto(kBlocks));
  EXPECT_EQ(run.Writes(), Upto(kBlocks));
  const std::vector<std::string>& events = run.CallerEvents();
  auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  for (const std::int64_t k : c.for_caller) {
    const auto work = at("work " + std::to_string(k));
    ASSERT_LT(work, static_cast<std::ptrdiff_t>(events.size()))
        << "block " << k << " went to a worker";
    if (k > 0) {
      EXPECT_LT(at("write " + std::to_string(k - 1)), work) << "block " << k;
    }
    if (k + 1 < kBlocks) {
      EXPECT_GT(at("read " + std::to_string(k + 1)), at("write " + std::to_string(k)))
          << "a block was read while block " << k << " was worked on alone";
    }
  }
  // Every other block went to a worker.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("work ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(c.for_caller.size()));
  EXPECT_EQ(g_workers_alive.load(), 0) << "a worker outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineForCaller,
                         ::testing::Values(TForCallerCase{2, {0}}, TForCallerCase{3, {5}},
                                           TForCallerCase{3, {5, 6}}, TForCallerCase{8, {1, 19}},
                                           TForCallerCase{8, {0, 1, 2, 3, 4, 5, 6, 7, 8}}));

struct TFaultCase {
  const char* title;
  std::vector<TFaultAt> faults;
  const char* raised;
  std::int64_t written;  // blocks written before the failure
};

class PipelineFaults : public ::testing::TestWithParam<std::tuple<TFaultCase, std::size_t>> {};

// Slots per worker count: two each, so blocks wait in slots while workers are busy.

TEST_P(PipelineFaults, TheFirstFailureInBlockOrderEndsTheRunAfterTheBlocksBeforeIt) {
  const auto& [c, workers] = GetParam();
  TRecordingRun run(c.faults);
  std::string raised = "nothing";
  try {
    RunBlockPipeline(workers, 2 * workers, 20, run.steps);
  } catch (const std::runtime_error& error) {
    raised = error.what();
  }
  EXPECT_EQ(raised, c.raised);
  EXPECT_EQ(run.Writes(), Upto(c.written));
  EXPECT_EQ(g_workers_alive.load(), 0) << "a worker outlived the run";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipelineFaults,
    ::testing::Combine(
        ::testing::Values(
            TFaultCase{"ReadOfTheFirst", {{TStep::Read, 0}}, "read of block 0", 0},
            TFaultCase{"ReadInTheMiddle", {{TStep::Read, 7}}, "read of block 7", 7},
            TFaultCase{"WorkOfTheFirst", {{TStep::Work, 0}}, "work of block 0", 0},
            TFaultCase{"WorkOfTheLast", {{TStep::Work, 19}}, "work of block 19", 19},
            TFaultCase{"WriteInTheMiddle", {{TStep::Write, 5}}, "write of block 5", 6},
            TFaultCase{
                "WorkBeforeALaterRead", {{TStep::Read, 6}, {TStep::Work, 4}}, "work of block 4", 4},
            TFaultCase{"WriteBeforeALaterWork",
                       {{TStep::Work, 3}, {TStep::Write, 1}},
                       "write of block 1",
                       2},
            TFaultCase{"ReadBeforeALaterWork",
                       {{TStep::Read, 2}, {TStep::Work, 3}},
                       "read of block 2",
                       2}),
        ::testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{8})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).title) + "On" +
             std::to_string(std::get<1>(info.param)) + "Workers";
    });

// Workers busy with long blocks give them up when the run ends early: a write failure of
// block 0 returns while the other blocks would pack for ever without the stop signal.
TEST(PipelineStop, AFailureStopsWorkersWithinTheirBlock) {
  std::atomic<int> busy{0}, stopped{0};
  TBlockSteps steps;
  steps.read = [](std::size_t, std::int64_t) { return TBlockRead::Loaded; };
  steps.work = [&](std::size_t slot, std::size_t, const TStopSignal& stop) {
    if (slot == 0) return;
    ++busy;
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++stopped;
  };
  steps.write = [&](std::size_t, std::int64_t) {
    while (busy.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw std::runtime_error("the disk is full");
  };
  EXPECT_THROW(RunBlockPipeline(4, 4, 10, steps), std::runtime_error);
  EXPECT_EQ(stopped.load(), 3);
}

}  // namespace
