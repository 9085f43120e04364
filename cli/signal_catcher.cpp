#include "cli/signal_catcher.h"

#include <pthread.h>

TSignalCatcher::TSignalCatcher(std::initializer_list<int> signals) {
  sigemptyset(&set_);
  for (int signal : signals) sigaddset(&set_, signal);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
}

TSignalCatcher::~TSignalCatcher() {
  // Consume what is pending so that restoring the mask does not end the process after a clean end.
  while (Next() != 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int TSignalCatcher::Next() {
  timespec none{0, 0};
  const int signal = sigtimedwait(&set_, nullptr, &none);
  return signal > 0 ? signal : 0;
}
