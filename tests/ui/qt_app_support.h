#pragma once
// What the Qt tests share: one application object per test program, and a way to act on a modal
// dialog that the code under test opens and waits on.

#include <QApplication>
#include <QPalette>
#include <QString>
#include <functional>
#include <ostream>

class QWidget;

// The test program's QApplication, offscreen unless the environment names a platform (test
// discovery runs the binary without the test's environment), with the program's icon set as the
// program sets it.
QApplication& TestApp();

// Calls `act` with the next modal dialog once it is shown (checked every 10 ms, for at most 5 s;
// after that the dialog stays open and the test's own checks fail).
void OnNextModal(std::function<void(QWidget*)> act);

// Saves what `window` shows as a PNG and says so on stdout (the screenshot programs for docs/).
bool SaveScreenshot(QWidget* window, const QString& path);

// A dark desktop theme that, like many, leaves the tooltip colours pale.
QPalette DarkTheme();

// GoogleTest shows QString values as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <string>
#include <vector>

namespace uitest {

// Processes events until `done` holds (true) or `timeoutMs` passed (false).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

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

// Stands in for the desktop's browser: QDesktopServices::setUrlHandler(scheme, &standIn, "Open")
// sends it the pages the code under test opens.
class BrowserStandIn : public QObject {
  Q_OBJECT
public slots:
  void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

public:
  std::vector<std::string> opened;
};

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
