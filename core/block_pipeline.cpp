#include "block_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum class TSlotState { Idle, Loaded, Done };

struct TSlot {
  // Changed under the mutex; read without it while a thread looks before it sleeps.
  std::atomic<TSlotState> state{TSlotState::Idle};
  std::exception_ptr failure;  // what the work step threw, if anything
};

// How long a thread that waits for the other side keeps looking before it sleeps. A block
// of 64 KiB takes about that long to unpack; a thread put to sleep for every block costs the
// one that wakes it a system call, and itself the scheduler's delay, each time.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(200);

// Looks until `ready` holds, giving the processor to others meanwhile; false when the time
// is up first.
template <typename TReady>
bool LookAWhile(TReady ready) {
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// The workers take loaded slots in the order the calling thread hands them over and give
// them back done. The mutex orders every hand-over, so a slot's buffers pass between
// the threads without a race.
class TWorkerPool {
 public:
  TWorkerPool(std::size_t workers, std::size_t slots, const TBlockSteps& steps)
      : steps_(steps), slots_(std::make_unique<TSlot[]>(slots)) {
    try {
      threads_.reserve(workers);
      for (std::size_t worker = 0; worker < workers; ++worker)
        threads_.emplace_back([this, worker] { Serve(worker); });
    } catch (...) {
      // No more threads to be had: the run makes do with those already started.
    }
  }

  // Stops every worker within its block and waits for all of them.
  ~TWorkerPool() {
    stop_.store(true);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closing_ = true;
    }
    loaded_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  std::size_t Workers() const { return threads_.size(); }

  void Hand(std::size_t slot) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      slots_[slot].state.store(TSlotState::Loaded);
      queue_.push_back(slot);
      queued_.store(queue_.size());
      // Workers still looking take blocks without a wake-up, which costs this thread a
      // system call (and on a virtual machine an interrupt to another core) per block. A
      // worker that stops looking takes the mutex before it sleeps, so it sees the block.
      wake = queue_.size() > looking_.load();
    }
    if (wake) loaded_.notify_one();
  }

  // Waits until the slot's block is done and answers what its work step threw.
  std::exception_ptr TakeBack(std::size_t slot) {
    TSlot& taken = slots_[slot];
    LookAWhile([&] { return taken.state.load() == TSlotState::Done; });
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return taken.state.load() == TSlotState::Done; });
    taken.state.store(TSlotState::Idle);
    return std::exchange(taken.failure, nullptr);
  }

 private:
  void Serve(std::size_t worker) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      if (queue_.empty() && !closing_) {
        hold.unlock();
        looking_.fetch_add(1);
        LookAWhile([&] { return queued_.load() > 0 || stop_.load(); });
        looking_.fetch_sub(1);
        hold.lock();
      }
      loaded_.wait(hold, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      const std::size_t slot = queue_.front();
      queue_.pop_front();
      queued_.store(queue_.size());
      hold.unlock();
      std::exception_ptr failure;
      try {
        steps_.work(slot, worker, stop_);
      } catch (...) {
        failure = std::current_exception();
      }
      hold.lock();
      slots_[slot].failure = failure;
      slots_[slot].state.store(TSlotState::Done);
      done_.notify_all();
    }
  }

  const TBlockSteps& steps_;
  std::mutex mutex_;
  std::condition_variable loaded_, done_;
  std::unique_ptr<TSlot[]> slots_;
  std::deque<std::size_t> queue_;        // loaded slots no worker has taken yet
  std::atomic<std::size_t> queued_{0};   // queue_'s length, for a look without the mutex
  std::atomic<std::size_t> looking_{0};  // workers looking for a block before they sleep
  bool closing_ = false;
  TStopSignal stop_{false};
  std::vector<std::thread> threads_;  // last: they start once everything else is ready
};

void RunOnThisThread(std::int64_t blocks, const TBlockSteps& steps) {
  const TStopSignal never{false};
  for (std::int64_t block = 0; block < blocks; ++block) {
    if (steps.read(0, block) == TBlockRead::End) return;
    steps.work(0, 0, never);
    steps.write(0, block);
  }
}

// The calling thread's side: it keeps up to `slots` blocks read ahead of the next one to
// write, hands them to the workers, and writes each block as soon as it is done. A block
// for the calling thread stops the reading ahead until it is written.
void RunOnWorkers(TWorkerPool& pool, std::int64_t slots, std::int64_t blocks,
                  const TBlockSteps& steps) {
  std::int64_t next_read = 0;
  // A failed read ends reading; it is raised when its block's turn to be written comes.
  std::exception_ptr read_failure;
  bool at_end = false;
  std::int64_t for_caller = -1;  // the block read for the calling thread, if any
  auto read_next = [&] {
    const auto slot = static_cast<std::size_t>(next_read % slots);
    TBlockRead found = TBlockRead::End;
    try {
      found = steps.read(slot, next_read);
    } catch (...) {
      read_failure = std::current_exception();
      return;
    }
    if (found == TBlockRead::End) {
      at_end = true;
      return;
    }
    if (found == TBlockRead::LoadedForCaller) {
      for_caller = next_read;
    } else {
      pool.Hand(slot);
    }
    ++next_read;
  };
  auto read_ahead_of = [&](std::int64_t next_write) {
    while (!read_failure && !at_end && for_caller < 0 && next_read < blocks &&
           next_read < next_write + slots)
      read_next();
  };
  const TStopSignal never{false};
  read_ahead_of(0);
  for (std::int64_t block = 0; block < blocks; ++block) {
    if (block == next_read) {  // only a failed read or the end of the input stops short
      if (read_failure) std::rethrow_exception(read_failure);
      return;
    }
    const auto slot = static_cast<std::size_t>(block % slots);
    if (block == for_caller) {
      // Every block before it is written and none after it read: the workers are idle.
      steps.work(slot, 0, never);
      for_caller = -1;
    } else if (const std::exception_ptr failure = pool.TakeBack(slot)) {
      std::rethrow_exception(failure);
    }
    steps.write(slot, block);
    read_ahead_of(block + 1);
  }
}

}  // namespace

std::size_t PipelineSlots(std::size_t workers, std::size_t slots, std::int64_t blocks) {
  const auto most = static_cast<std::size_t>(std::max<std::int64_t>(blocks, 1));
  if (std::min(workers, most) <= 1) return 1;
  return std::min(std::max(slots, workers), most);
}

// A block in flight holds its input and its output, about two blocks (packing adds a
// worker's work memory, unpacking needs none). Packing on N workers may take N times a
// worker's memory (work memory and two blocks) more than on one thread; with blocks of up
// to 1 MiB the work memory is more than 16 blocks, which leaves room for 4 spare blocks on
// up to 64 workers. Larger blocks get none.
std::size_t SpareSlots(std::int64_t block_size) { return block_size <= (1 << 20) ? 4 : 0; }

// Unpacking has no work memory: three more blocks a worker stay well within the 16 blocks of
// work memory each packing worker takes.
std::size_t SpareUnpackSlots(std::size_t workers, std::int64_t block_size) {
  return block_size <= (1 << 20) ? 3 * workers + SpareSlots(block_size) : 0;
}

void RunBlockPipeline(std::size_t workers, std::size_t slots, std::int64_t blocks,
                      const TBlockSteps& steps) {
  const std::size_t in_flight = PipelineSlots(workers, slots, blocks);
  if (in_flight <= 1) return RunOnThisThread(blocks, steps);
  TWorkerPool pool(std::min(workers, in_flight), in_flight, steps);
  if (pool.Workers() == 0) return RunOnThisThread(blocks, steps);  // no thread could start
  RunOnWorkers(pool, static_cast<std::int64_t>(in_flight), blocks, steps);
}
