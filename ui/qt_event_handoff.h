#pragma once
// The desktop program's event hand-off: a posted call is queued to the application object, which
// lives on the user-interface thread for the whole run, so the call runs there from the event
// loop (or from a nested one, such as a modal dialog's). The engine's sender waits for it.

#include "engine/event_handoff.h"

class TQtEventHandoff : public TEventHandoff {
public:
  // Any thread. Needs the application object to exist until every trace has been joined, which
  // the windows that own the traces guarantee by being destroyed first.
  void Post(std::function<void()> call) override;
};
