#pragma once
// The menu of one results table row (right button, the Menu key, Shift+F10): Whois, Copy address,
// Copy host name, Copy row. It acts on the row as it read when the menu opened, whatever the
// selection; an entry with nothing to act on (a blank row's address) is disabled.

#include <QString>
#include <functional>

class QMenu;
class QTreeWidgetItem;
class QWidget;

// `whois` is called with the row's IP text; `whoisAllowed` false disables that entry (a trace is
// running, as for the double-click). The menu deletes itself once closed.
QMenu* NewHopContextMenu(QWidget* parent, const QTreeWidgetItem& hop, bool whoisAllowed,
                         std::function<void(const QString&)> whois);
