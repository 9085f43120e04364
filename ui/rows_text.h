#pragma once
// Results table rows as clipboard text, ready for a spreadsheet or a chat: the header line
// "Hop<TAB>IP<TAB>Host<TAB>Time", then one line per row with its cells as shown, in the order of a
// results file's rows. Lines end in LF, the desktop's line end (the results file keeps its CR LF).

#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

QString RowsText(const QList<const QTreeWidgetItem*>& rows);

// The table's selected rows, top to bottom whatever order they were selected in.
QList<const QTreeWidgetItem*> SelectedRows(const QTreeWidget& table);

// Puts `text` on the desktop's clipboard (Ctrl+V) and into its selection (middle button), where
// the window system has one.
void CopyToClipboard(const QString& text);
