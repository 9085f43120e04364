/*
 * Keeps each spawned thread in a list with a shared flag that the thread sets after its body
 * returns. ReapFinished joins only flagged threads. JoinAll drains the list until it stays empty,
 * and both join outside the mutex, so running bodies can still Spawn.
 */
#include "engine/thread_set.h"

void TThreadSet::Spawn(std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), done] {
    body();
    done->store(true);
  });
  std::lock_guard<std::mutex> guard(mutex_);
  entries_.push_back({std::move(thread), std::move(done)});
}

void TThreadSet::ReapFinished() {
  std::list<Entry> finished;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      // next is taken first because splice moves the node out of entries_; the thread itself is
      // moved, not copied.
      if (it->done->load()) finished.splice(finished.end(), entries_, it);
      it = next;
    }
  }
  for (Entry& entry : finished) entry.thread.join();
}

void TThreadSet::JoinAll() {
  for (;;) {
    std::list<Entry> all;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      all.swap(entries_);
    }
    if (all.empty()) return;
    for (Entry& entry : all) entry.thread.join();
  }
}

bool TThreadSet::Empty() {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.empty();
}
