#pragma once
// The general error report: an error that no handler of a window catches ends the current user
// action and is shown in a message box with the error icon and one OK button, captioned with the
// application title. The program and its windows carry on as they were.

#include <exception>
#include <string>

class QWidget;

// The message as the report shows it: a full stop is appended when the last character sorts
// after "." in byte order (letters and digits do; ".", a blank and most punctuation do not).
std::string ErrorReportText(const std::string& message);

void ShowErrorReport(const std::string& message, QWidget* parent = nullptr);

// Runs one user action; an exception it lets out is reported instead of reaching the toolkit,
// which cannot unwind through its own event handling.
template <class TAction>
void ReportErrors(QWidget* parent, TAction&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ShowErrorReport(error.what(), parent);
  }
}
