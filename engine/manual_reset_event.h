#pragma once
// A manual-reset event: stays set until reset, and wakes every waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TManualResetEvent {
public:
  void Set() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return set_;
  }
  // True when the event was (or became) set within `milliseconds`.
  bool WaitFor(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};
