/*
 * Runs posted calls on the thread that calls ProcessPending or Run, in posting order; Post may
 * come from any thread.
 */
#include "engine/event_loop.h"

#include <chrono>

void TEventLoop::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(call));
  }
  posted_.notify_one();
}

int TEventLoop::ProcessPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    batch.swap(queue_);
  }
  // Calls run outside the lock, so one may Post again; such calls wait for the next batch.
  for (auto& call : batch) call();
  return static_cast<int>(batch.size());
}

void TEventLoop::Run(const std::function<bool()>& done, const std::function<void()>& tick, int tickMs) {
  using Clock = std::chrono::steady_clock;
  // A zero or negative tickMs falls back to 50 ms.
  const auto interval = std::chrono::milliseconds(tickMs > 0 ? tickMs : 50);
  auto nextTick = Clock::now() + interval;
  while (!done()) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Wakes at the first post or at the next tick and runs one call per pass, so done() is
      // checked between calls.
      posted_.wait_until(lock, nextTick, [this] { return !queue_.empty(); });
      if (!queue_.empty()) {
        call = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (call) call();
    if (Clock::now() >= nextTick) {
      if (tick) tick();
      nextTick = Clock::now() + interval;
    }
  }
}
