/*
 * Shows a modal message box titled with AppTitle() and returns the button the user clicked;
 * AskYesNo reduces a Yes/No question box to whether Yes was chosen.
 */
#include "support/qt/message_box.h"

#include "support/installer.h"
#include "support/qt/control_text.h"

QMessageBox::StandardButton ShowMessageBox(const std::string& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon, QWidget* parent) {
  QMessageBox box(icon, FromText8(AppTitle()), FromText8(text), buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool AskYesNo(const std::string& text, QWidget* parent) {
  return ShowMessageBox(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, parent) ==
         QMessageBox::Yes;
}
