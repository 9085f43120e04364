#pragma once
// Reading the main window as a user sees it: the table's cell texts and pictures, the log lines
// and the status panels.

#include <QIcon>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "ui/trace_window.h"

namespace uitest {

// Which of the table's pictures (TResultIcon) an icon shows; kIconNone for none.
int IconIndex(const QIcon& icon);

struct ShownRow {
  QString hop, ip, host, time;
  int rowIcon = -1;
  int hostIcon = -1;
  bool operator==(const ShownRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownRow& row);

std::vector<ShownRow> ShownRows(const TFormTraceRoute& window);
QStringList LogLines(const TFormTraceRoute& window);
QString StatusText(const TFormTraceRoute& window, int panel);

// The window is idle: address field and Trace button usable, field in the edit colour, no marker.
bool IsIdle(const TFormTraceRoute& window);

}  // namespace uitest
