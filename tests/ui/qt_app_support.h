#pragma once
// What every Qt test of the windows shares: the one application object (offscreen unless a
// platform is named), waiting on the event loop, and answering modal dialogs and message boxes
// from inside their own event loops.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

namespace uitest {

// The process's application object, made on first use.
QApplication& TestApp();

// Processes events until `done` holds (true) or `timeoutMs` passed (false).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Calls `act` once with the next modal widget (dialog or message box) as soon as it shows; gives
// up silently after `timeoutMs`, so a test that expected one fails on its own checks instead.
// Only for a modal that is sure to come: the watch outlives the test otherwise.
void OnNextModal(std::function<void(QWidget*)> act, int timeoutMs = 5000);

// What a message box showed.
struct SeenMessageBox {
  bool shown = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Answers the next message box with `answer`, recording what it showed into `seen`.
void AnswerNextMessageBox(QMessageBox::StandardButton answer, SeenMessageBox& seen);

// Types `fileName` into the next file dialog (Qt's own) and accepts it.
void AcceptNextFileDialog(const QString& fileName);
// Rejects every modal dialog that shows while it exists, and counts them: for commands that
// must not ask anything, and for cancelling the one they ask.
class ModalCloser {
public:
  ModalCloser();
  int Closed() const { return closed_; }
  // Class name of the last dialog closed ("QFileDialog"...).
  QString LastClass() const { return lastClass_; }

private:
  QTimer timer_;
  int closed_ = 0;
  QString lastClass_;
};

}  // namespace uitest
