#pragma once
// A control's text as the translation and the about box read and write it, and the look of a link.

#include <QString>
#include <string>

class QLabel;
class QWidget;

// Interface texts are 8-bit in the program's logic. On Linux the 8-bit encoding of texts is the
// locale's, UTF-8, so Qt texts go out as UTF-8 and any window text survives the trip out and back.
// Bytes come back as UTF-8 when they are valid UTF-8, else one character per byte in the Windows
// "ANSI" code page (Windows-1252), so every byte shows and an old language file reads as written.
std::string ToText8(const QString& text);
QString FromText8(const std::string& text);

// The text a user sees as the control's own: a label's or a button's caption, the content of an
// edit box, or of a multi-line editor whole with its lines joined by CR LF, a combo box's current
// text, a group box's title, and the window title of anything else (forms, pages, panels).
std::string GetControlText(const QWidget* control);
// Writes that same text; CR LF in a multi-line editor becomes its line break.
void SetControlText(QWidget* control, const std::string& text);

// Pure blue, bold and underlined (other font settings kept), the hand pointer, and the hint
// "[" + caption + "]". The caption itself stays.
void StyleLabelAsLink(QLabel* label);
