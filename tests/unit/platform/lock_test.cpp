// The module-wide lock: re-entered by its holder, closed to every other thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform.h"

namespace platform_test {
namespace {

TEST(RecursiveLockTest, HolderReentersWhileOthersWait) {
  platform::RecursiveLock lock;
  std::atomic<bool> other_got_in{false};
  std::thread other;
  {
    const platform::LockGuard outer(lock);
    const platform::LockGuard inner(lock);  // the same thread again: no deadlock
    other = std::thread([&] {
      const platform::LockGuard guard(lock);
      other_got_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_got_in);
  }
  other.join();
  EXPECT_TRUE(other_got_in);
}

}  // namespace
}  // namespace platform_test
