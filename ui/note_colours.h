#pragma once
// The colours of the trace window's log and the whois window's answer: the desktop's tooltip
// colours (pale yellow on most light themes), as designed, while the palette is light. Under a dark
// palette many themes leave the tooltip colours pale, or pair them badly with the dark window; there
// the view takes the palette's own base and text colours. A later change of the desktop's palette
// (a theme switched while the program runs) is followed.

class QPalette;
class QWidget;

// A palette is dark when its window is darker than its window text.
bool IsDarkPalette(const QPalette& palette);

void UseNoteColours(QWidget* view);
