/*
 * Produces and copies tab-separated table text. RowsText writes a header and one line per row from
 * the hop, IP, host and time cells; SelectedRows gathers the selected rows; CopyToClipboard places
 * the text.
 */
#include "ui/rows_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QTreeWidget>

#include "ui/trace_window.h"

QString RowsText(const QList<const QTreeWidgetItem*>& rows) {
  QString text = "Hop\tIP\tHost\tTime\n";
  for (const QTreeWidgetItem* row : rows) {
    const QStringList cells = {row->text(TFormTraceRoute::kColHop), row->text(TFormTraceRoute::kColIP),
                               row->text(TFormTraceRoute::kColHost), row->text(TFormTraceRoute::kColTime)};
    text += cells.join('\t') + '\n';
  }
  return text;
}

QList<const QTreeWidgetItem*> SelectedRows(const QTreeWidget& table) {
  QList<const QTreeWidgetItem*> rows;
  for (int i = 0; i < table.topLevelItemCount(); ++i)
    if (table.topLevelItem(i)->isSelected()) rows << table.topLevelItem(i);
  return rows;
}

void CopyToClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text, QClipboard::Clipboard);
  // Where the system has a selection clipboard, the text goes there too, so a middle-click paste
  // gets it as well.
  if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}
