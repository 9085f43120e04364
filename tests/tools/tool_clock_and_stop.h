#pragma once
// What the lab's helper programs share: a flag that SIGTERM or SIGINT raises, so their bounded
// loops end cleanly when the lab stops them, and a monotonic clock in milliseconds for their limits.

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace tool {

inline volatile sig_atomic_t stopping = 0;

inline void StopOnTermOrInt() {
  signal(SIGTERM, [](int) { stopping = 1; });
  signal(SIGINT, [](int) { stopping = 1; });
}

inline int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace tool
