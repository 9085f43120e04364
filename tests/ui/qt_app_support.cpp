#include "qt_app_support.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

// LeakSanitizer asks for this in every Qt test program: memory that fontconfig (loaded by Qt) keeps
// until the process ends is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

QApplication& TestApp() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "zentiq-traceroute-ui-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may already be gone, and tearing the application
  // down after them crashes inside Qt.
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setWindowIcon(QIcon(ZT_SOURCE_DIR "/ui/icons/zentiq-traceroute.svg"));
    return made;
  }();
  return *app;
}

void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act = std::move(act)] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) {
      if (++*tries > 500) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start(10);
}
