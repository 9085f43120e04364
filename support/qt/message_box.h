#pragma once
// The program's message boxes: captioned with the application title.

#include <QMessageBox>
#include <string>

// Shows `text` with the given buttons and icon, modal, and returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(const std::string& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon, QWidget* parent = nullptr);

// Yes and No with the question icon; true when the answer is Yes.
bool AskYesNo(const std::string& text, QWidget* parent = nullptr);
