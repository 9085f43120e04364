#pragma once
// Collects signals instead of letting them interrupt: they are blocked on the constructing thread
// for the object's lifetime, and so on every thread started meanwhile (threads inherit the mask),
// and picked up when the owner asks.

#include <signal.h>

#include <initializer_list>

class TSignalCatcher {
public:
  explicit TSignalCatcher(std::initializer_list<int> signals);
  ~TSignalCatcher();
  TSignalCatcher(const TSignalCatcher&) = delete;
  TSignalCatcher& operator=(const TSignalCatcher&) = delete;

  // A pending signal of the set, or 0 when none is.
  int Next();

private:
  sigset_t set_;
  sigset_t previous_;
};
