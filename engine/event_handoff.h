#pragma once
// How the trace engine reaches the thread that owns a controller (the user-interface thread of a
// window, the main thread of zentiq-trace). The owner's side only runs posted calls, in posting
// order, on its own thread; the engine makes the sending thread wait for the call (see
// TEventDelivery) and stops delivering when the controller goes away.
//
// Implementations: TEventLoop (engine/event_loop.h) for programs without a toolkit; the desktop
// program queues the call to the Qt main thread.

#include <functional>

class TEventHandoff {
public:
  virtual ~TEventHandoff() = default;

  // Any thread: queue `call` to run once on the owner's thread. A call may run after the engine
  // that posted it has shut its delivery; it then touches only state it shares with the sender.
  virtual void Post(std::function<void()> call) = 0;
};
