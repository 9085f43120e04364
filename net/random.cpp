/*
 * Wraps one shared 64-bit Mersenne Twister behind a mutex: Randomize and RandSeed re-seed it, and
 * Random draws uniformly from it.
 */
#include "net/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

std::mutex generatorLock;

std::mt19937_64& Generator() {
  // The seed stays 0 until the first re-seed, so draws made before it repeat from run to run.
  static std::mt19937_64 generator{0};
  return generator;
}

}  // namespace

void Randomize() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  RandSeed(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void RandSeed(uint64_t seed) {
  std::lock_guard<std::mutex> guard(generatorLock);
  Generator().seed(seed);
}

int Random(int range) {
  if (range <= 0) return 0;
  std::lock_guard<std::mutex> guard(generatorLock);
  std::uniform_int_distribution<int> draw(0, range - 1);
  return draw(Generator());
}
