#pragma once
// Work that may block (the system's host lookup, a whois query) kept off the interface thread:
// it runs on a thread of its own while the interface thread goes on handling every event in a
// loop of its own, as a modal dialog's does. So the windows repaint and answer at once, and the
// trace's events, which wait for the interface thread, are served as promptly as ever.

#include <functional>

class QWidget;

// Runs `work` on a thread of its own and handles events until it has returned: true then.
// When `owner` is closed, `stop` (if given) asks the work to end, and the wait goes on for a short
// grace; when `owner` is destroyed, the grace ends, or the application quits, the wait is given
// up: false then, and `work` goes on alone, so it must own everything it touches and must not
// throw. Without a thread to spare, `work` runs on the calling thread.
bool RunOffInterfaceThread(QWidget* owner, std::function<void()> work, std::function<void()> stop = {});
