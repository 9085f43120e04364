#pragma once
// What the Qt tests share: one application object per test program, and a way to act on a modal
// dialog that the code under test opens and waits on.

#include <QApplication>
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

// GoogleTest shows QString values as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
