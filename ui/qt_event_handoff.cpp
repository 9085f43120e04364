/*
 * Posts each call to the application object as a queued call, so it runs later on that object's
 * thread.
 */
#include "ui/qt_event_handoff.h"

#include <QCoreApplication>
#include <QMetaObject>

void TQtEventHandoff::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}
