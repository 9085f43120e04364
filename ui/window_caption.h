#pragma once
// A caption that is empty on the screen too. On X11, Qt shows an empty window title as the
// application's name; a window designed to open without a caption gets an empty name from the
// X server itself instead.

class QWidget;

// Empties the name the window system shows for `window` when its title is empty. Call once the
// window is on the screen; elsewhere than on X11 it does nothing.
void ShowEmptyCaption(QWidget* window);
