#pragma once
// The pictures of the main window: the results table's four (indexed as TResultIcon) and the
// tool bar's four, drawn as SVG so they stay sharp at any scaling. Pictures whose colours would
// fade into a dark palette (the blue diamond, the floppy disk) have a lighter twin in icons/dark/,
// chosen each time the picture is painted, so they follow the desktop's palette as it changes.

#include <QIcon>

// kIconNone gives an empty icon.
QIcon ResultIcon(int index);

enum class TToolPicture { BlankPage, OpenFolder, FloppyDisk, Repeat };
QIcon ToolPicture(TToolPicture picture);

// The program's own icon (window icon and about box).
QIcon ProgramIcon();
