#include "ui/qt_anti_freeze.h"

#include <QCoreApplication>

namespace {

void ProcessQtEvents(bool all) {
  if (all) {
    QCoreApplication::processEvents();
  } else {
    // Qt hands out no single message; one pass of at most a millisecond stands for it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

}  // namespace

TQtAntiFreeze::TQtAntiFreeze() { SetProcessMessagesHook(ProcessQtEvents); }
