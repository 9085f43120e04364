#pragma once
// The event hand-off of a program without a toolkit: posted calls queue up and run on whichever
// thread calls Run (the owner thread), one at a time, in posting order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/event_handoff.h"

class TEventLoop : public TEventHandoff {
public:
  void Post(std::function<void()> call) override;

  // Owner thread: runs posted calls until `done` returns true (checked after every call and at
  // every tick), calling `tick` about every `tickMs` milliseconds meanwhile.
  void Run(const std::function<bool()>& done, const std::function<void()>& tick = {}, int tickMs = 50);
  // Owner thread: runs the calls queued now and returns how many ran.
  int ProcessPending();

private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};
