#pragma once
// The synchronous side of the hand-off: a trace thread gives a call to the owner's thread and
// waits until it has returned, so handlers see the hop tables exactly as the sender left them.
// Once shut (the controller is going away), nothing more is delivered and every waiting sender
// is released at once, so the controller can join its threads without the owner's loop running.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/event_handoff.h"

class TEventDelivery {
public:
  // `onCallFailed` runs on the owner's thread after a delivered call raised, with the error's
  // text; the sender is released all the same.
  TEventDelivery(std::shared_ptr<TEventHandoff> handoff, std::function<void(const std::string&)> onCallFailed = {});

  // Any thread but the owner's: runs `call` on the owner's thread and returns once it returned
  // (true), or returns false without running it when the delivery is shut.
  bool Deliver(std::function<void()> call);
  // Any thread: queues `call` for the owner's thread and returns at once (false when the delivery
  // is shut already); it runs unless the delivery is shut by then. For values that the handler
  // needs no sender's lock for. Calls of one sender run in the order given, Deliver's included.
  bool Send(std::function<void()> call);
  // Owner thread, outside any delivered call: from now on nothing runs; waiting senders return.
  void Shut();
  bool IsShut() const;

private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
  };

  std::shared_ptr<TEventHandoff> handoff_;
  std::function<void(const std::string&)> onCallFailed_;
  std::shared_ptr<State> state_;
};
