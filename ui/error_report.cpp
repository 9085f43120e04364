/*
 * Formats an error's message for the report and shows it in a critical message box with an OK
 * button.
 */
#include "ui/error_report.h"

#include "support/qt/message_box.h"

std::string ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

void ShowErrorReport(const std::exception& error, QWidget* parent) {
  ShowMessageBox(ErrorReportText(error.what()), QMessageBox::Ok, QMessageBox::Critical, parent);
}
