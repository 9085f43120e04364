#pragma once
// The general error report: a failure no handler of a window catches ends the user's action and is
// shown in a message box with the error icon, captioned with the application title.

#include <exception>
#include <string>

class QWidget;

// The message as the report shows it: a full stop is added when the last character sorts after
// "." in byte order (letters and digits do; a full stop, a blank and most punctuation do not).
std::string ErrorReportText(const std::string& message);

void ShowErrorReport(const std::exception& error, QWidget* parent = nullptr);

// Runs one user action; an exception it lets out is reported instead of reaching the toolkit,
// which cannot unwind through its own event handling.
template <class TAction>
void ReportErrors(QWidget* parent, TAction&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ShowErrorReport(error, parent);
  }
}
