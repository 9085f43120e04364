#pragma once
// Keeps the user interface responsive while a blocking network call runs on the user-interface
// thread: the waits of the socket layer and of the TCP client are cut into slices, and after each
// idle slice the pending user-interface messages are processed through a hook.
//
// net/ knows nothing of Qt, so the way messages are processed is a hook the GUI installs (and a test
// can install). The thread that installs the hook is the user-interface thread; waits on any other
// thread never call it. One instance per process is the active one: the most recently created;
// destroying it switches the feature off.

#include <functional>

class TIdAntiFreeze {
public:
  // `all` true: process every pending message; false: handle at most one waiting message.
  using ProcessMessagesHook = std::function<void(bool all)>;

  TIdAntiFreeze();
  ~TIdAntiFreeze();
  TIdAntiFreeze(const TIdAntiFreeze&) = delete;
  TIdAntiFreeze& operator=(const TIdAntiFreeze&) = delete;

  bool Active = true;
  // When true all pending messages are processed at each idle point, else at most one.
  bool ApplicationHasPriority = true;
  // Length of one waiting slice, ms.
  int IdleTimeOut = 250;
  // Messages are processed only at idle points; every point this layer offers is one.
  bool OnlyWhenIdle = true;

  // Installs the hook and makes the calling thread the user-interface thread; an empty hook removes
  // both. Call it from the user-interface thread.
  static void SetProcessMessagesHook(ProcessMessagesHook hook);

  // True on the user-interface thread while an active instance exists and is Active.
  static bool ShouldUse();
  // The active instance's slice length (at least 1 ms); only meaningful when ShouldUse().
  static int IdleSlice();
  // Processes pending messages when the feature applies; `idle` says the caller is at an idle point.
  static void DoProcess(bool idle = true);
};
