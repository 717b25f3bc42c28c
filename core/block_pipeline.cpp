#include "block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum class TSlotState { Idle, Loaded, Packed };

struct TSlot {
  TSlotState state = TSlotState::Idle;
  std::exception_ptr failure;  // what the pack step threw, if anything
  std::condition_variable loaded;
};

// One thread per slot. The calling thread hands a slot over once read has filled it and
// takes it back once pack is done; the mutex orders every hand-over, so the slot's
// buffers pass between the threads without a race.
class TWorkerPool {
 public:
  TWorkerPool(std::size_t count, const TBlockSteps& steps)
      : steps_(steps), slots_(std::make_unique<TSlot[]>(count)) {
    try {
      threads_.reserve(count);
      for (std::size_t slot = 0; slot < count; ++slot)
        threads_.emplace_back([this, slot] { Serve(slot); });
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
    for (std::size_t slot = 0; slot < threads_.size(); ++slot) slots_[slot].loaded.notify_one();
    for (std::thread& thread : threads_) thread.join();
  }

  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  std::size_t Size() const { return threads_.size(); }

  void Hand(std::size_t slot) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      slots_[slot].state = TSlotState::Loaded;
    }
    slots_[slot].loaded.notify_one();
  }

  // Waits until the slot's block is packed and answers what its pack step threw.
  std::exception_ptr TakeBack(std::size_t slot) {
    std::unique_lock<std::mutex> hold(mutex_);
    packed_.wait(hold, [&] { return slots_[slot].state == TSlotState::Packed; });
    slots_[slot].state = TSlotState::Idle;
    return std::exchange(slots_[slot].failure, nullptr);
  }

 private:
  void Serve(std::size_t slot) {
    TSlot& mine = slots_[slot];
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      mine.loaded.wait(hold, [&] { return closing_ || mine.state == TSlotState::Loaded; });
      if (closing_) return;
      hold.unlock();
      std::exception_ptr failure;
      try {
        steps_.pack(slot, stop_);
      } catch (...) {
        failure = std::current_exception();
      }
      hold.lock();
      mine.failure = failure;
      mine.state = TSlotState::Packed;
      packed_.notify_all();
    }
  }

  const TBlockSteps& steps_;
  std::mutex mutex_;
  std::condition_variable packed_;
  std::unique_ptr<TSlot[]> slots_;
  bool closing_ = false;
  TStopSignal stop_{false};
  std::vector<std::thread> threads_;  // last: they start once everything else is ready
};

void RunOnThisThread(std::int64_t blocks, const TBlockSteps& steps) {
  const TStopSignal never{false};
  for (std::int64_t block = 0; block < blocks; ++block) {
    steps.read(0, block);
    steps.pack(0, never);
    steps.write(0, block);
  }
}

// The calling thread's side: it reads ahead as far as there are slots, then writes each
// block as soon as its worker is done with it and refills the slot with the block that
// comes `slots` blocks later.
void RunOnWorkers(TWorkerPool& pool, std::int64_t blocks, const TBlockSteps& steps) {
  const auto slots = static_cast<std::int64_t>(pool.Size());
  std::int64_t next_read = 0;
  // A failed read ends reading; it is raised when its block's turn to be written comes.
  std::exception_ptr read_failure;
  auto read_next = [&] {
    if (read_failure || next_read >= blocks) return;
    const auto slot = static_cast<std::size_t>(next_read % slots);
    try {
      steps.read(slot, next_read);
    } catch (...) {
      read_failure = std::current_exception();
      return;
    }
    pool.Hand(slot);
    ++next_read;
  };
  while (next_read < slots && next_read < blocks && !read_failure) read_next();
  for (std::int64_t block = 0; block < blocks; ++block) {
    if (block == next_read) std::rethrow_exception(read_failure);  // only a failed read stops short
    const auto slot = static_cast<std::size_t>(block % slots);
    if (const std::exception_ptr failure = pool.TakeBack(slot)) std::rethrow_exception(failure);
    steps.write(slot, block);
    read_next();
  }
}

}  // namespace

void RunBlockPipeline(std::size_t workers, std::int64_t blocks, const TBlockSteps& steps) {
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(workers), blocks));
  if (wanted <= 1) return RunOnThisThread(blocks, steps);
  TWorkerPool pool(wanted, steps);
  if (pool.Size() == 0) return RunOnThisThread(blocks, steps);  // no thread could start
  RunOnWorkers(pool, blocks, steps);
}
