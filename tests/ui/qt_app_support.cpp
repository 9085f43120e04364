/*
 * Sets up the one QApplication each test program shares, plus helpers that let a test act on modal
 * dialogs the code under test opens and waits on. OnNextModal polls every 10 ms for a visible
 * active modal widget and hands it to a callback once. AnswerNextMessageBox and
 * AcceptNextFileDialog build on it. ModalCloser polls for as long as it lives and rejects each
 * dialog it finds. The timers only fire while events are processed, whether by a dialog's own
 * event loop or by WaitUntil.
 */
#include "qt_app_support.h"

#include <cstdio>

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

// LeakSanitizer asks for this in every Qt test program: memory that fontconfig (loaded by Qt) keeps
// until the process ends is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

QApplication& TestApp() {
  // The platform is read when QApplication is constructed, so this must come first; a platform the
  // environment already names is left alone.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Static because QApplication keeps referring to argc and argv for its whole life.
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
  // The lambda is not mutable, so the attempt count lives behind a shared pointer. At 500 tries of
  // 10 ms, about 5 s, the timer deletes itself without ever calling act.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act = std::move(act)] {
    QWidget* dialog = QApplication::activeModalWidget();
    // A widget can be the active modal one before it is shown, so it is not acted on until
    // visible.
    if (!dialog || !dialog->isVisible()) {
      if (++*tries > 500) timer->deleteLater();
      return;
    }
    // Stopped before act runs, because act may process events (clicking a button, accepting), and
    // a further timeout would otherwise hand the same dialog over twice; deleteLater because this
    // runs inside the timer's own signal.
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start(10);
}

bool SaveScreenshot(QWidget* window, const QString& path) {
  // The image format follows the path's suffix.
  const bool saved = window->grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

QPalette DarkTheme() {
  // Starts from the current palette so the Disabled group and other roles keep their values; only
  // Active and Inactive are overridden below.
  QPalette dark = QApplication::palette();
  const QColor window(45, 45, 48), base(30, 30, 32), text(225, 225, 225);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    dark.setColor(group, QPalette::Window, window);
    dark.setColor(group, QPalette::WindowText, text);
    dark.setColor(group, QPalette::Base, base);
    dark.setColor(group, QPalette::AlternateBase, window);
    dark.setColor(group, QPalette::Text, text);
    dark.setColor(group, QPalette::Button, window);
    dark.setColor(group, QPalette::ButtonText, text);
    dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  // Without a group these apply to every group.
  dark.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
  dark.setColor(QPalette::ToolTipText, Qt::black);
  return dark;
}

namespace uitest {

// The condition is checked before the clock, so a condition that already holds returns true even
// with a zero timeout; each processEvents call spends at most 10 ms.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void AnswerNextMessageBox(QMessageBox::StandardButton answer, SeenMessageBox& seen) {
  // `seen` is captured by reference and must outlive the box. A modal that is not a QMessageBox is
  // skipped unrecorded, and since the timer has already stopped, it stays open. So does a box that
  // lacks `answer`.
  OnNextModal([answer, &seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    seen.shown = true;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    if (QAbstractButton* button = box->button(answer)) button->click();
  });
}

void AcceptNextFileDialog(const QString& fileName) {
  OnNextModal([fileName](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return;
    // If no child has this name, the dialog is accepted with whatever name it already held.
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(fileName);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

ModalCloser::ModalCloser() {
  // The timer is a member and the lambda captures this, so the timer dies with the object and
  // never calls into a destroyed closer. Only QDialog subclasses are counted and rejected.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    ++closed_;
    lastClass_ = dialog->metaObject()->className();
    dialog->reject();
  });
  timer_.start(10);
}

}  // namespace uitest
