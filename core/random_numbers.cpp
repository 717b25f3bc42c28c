#include "random_numbers.h"

#include <mutex>
#include <random>

#include "platform.h"

namespace {

// Any thread may draw, so the generator is shared under a lock of its own. The module's
// start seeds it from among the dynamic initialisers, whose order is not fixed, so both
// are made on first use.
std::mutex& RandomMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mt19937_64& RandomGenerator() {
  static std::mt19937_64 generator;
  return generator;
}

}  // namespace

void SeedRandomNumbers() {
  std::lock_guard<std::mutex> hold(RandomMutex());
  RandomGenerator().seed(platform::RandomSeed());
}

std::uint32_t NextRandomNumber() {
  std::lock_guard<std::mutex> hold(RandomMutex());
  std::uniform_int_distribution<std::uint32_t> below_int_max(0, 2147483646u);
  return below_int_max(RandomGenerator());
}
