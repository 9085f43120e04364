#pragma once
// The threads of one controller. They run on their own, like threads that free themselves, but
// stay joinable, so the controller can wait for every one of them before it goes away.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class TThreadSet {
public:
  TThreadSet() = default;
  ~TThreadSet() { JoinAll(); }
  TThreadSet(const TThreadSet&) = delete;
  TThreadSet& operator=(const TThreadSet&) = delete;

  // Any thread: runs `body` on a new thread.
  void Spawn(std::function<void()> body);
  // Joins the threads whose body has returned.
  void ReapFinished();
  // Joins every thread, also those spawned meanwhile by the threads being joined.
  void JoinAll();
  bool Empty();

private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};
