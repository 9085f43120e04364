#pragma once
// What every Qt test of the windows shares: the one application object (offscreen unless a
// platform is named), waiting on the event loop, and answering modal dialogs and message boxes
// from inside their own event loops.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace uitest {

// The process's application object, made on first use.
QApplication& TestApp();

// Processes events until `done` holds (true) or `timeoutMs` passed (false).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Calls `act` once with the next modal widget (dialog or message box) as soon as it shows; gives
// up silently after `timeoutMs`, so a test that expected one fails on its own checks instead.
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
// Cancels the next file dialog; `shown` says whether one came.
void CancelNextFileDialog(bool& shown);

}  // namespace uitest
