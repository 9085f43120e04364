#include "qt_app_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace uitest {

namespace {

QApplication* application = nullptr;

// The application goes when the tests are done, before the exit handlers take down the toolkit's
// own globals, which its destructor still uses.
class ApplicationTeardown : public testing::Environment {
public:
  void TearDown() override {
    delete application;
    application = nullptr;
  }
};
const testing::Environment* const teardown = testing::AddGlobalTestEnvironment(new ApplicationTeardown);

}  // namespace

QApplication& TestApp() {
  if (!application) {
    // Test discovery runs the binary without the test's environment.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }
  return *application;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void OnNextModal(std::function<void(QWidget*)> act, int timeoutMs) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, timeoutMs, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      if (clock->elapsed() > timeoutMs) timer->deleteLater();
      return;
    }
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(10);
}

void AnswerNextMessageBox(QMessageBox::StandardButton answer, SeenMessageBox& seen) {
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
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(fileName);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

ModalCloser::ModalCloser() {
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
