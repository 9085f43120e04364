/*
 * Helpers that turn the main window's widgets back into plain values that tests can compare. Each
 * top-level table item becomes a ShownRow holding its four texts and the icons shown in its row
 * and host cells. The log list becomes its lines, a status panel becomes its text, and several
 * widget states are combined into one idle check. Icons are identified by drawing them at 16x16
 * and comparing the images with each known result picture.
 */
#include "trace_window_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "engine/results_table.h"
#include "ui/result_icons.h"

namespace uitest {

// A null icon counts as kIconNone before any drawing. Any other icon is drawn at 16x16 and
// compared image to image with each ResultIcon at the same size, and the first match is returned.
int IconIndex(const QIcon& icon) {
  if (icon.isNull()) return kIconNone;
  const QImage shown = icon.pixmap(16, 16).toImage();
  for (int k : {kIconBlueDiamond, kIconGreenDiamond, kIconRedCross, kIconGreenTick})
    if (ResultIcon(k).pixmap(16, 16).toImage() == shown) return k;
  // A distinct value, so a row that shows an unexpected picture fails the comparison instead of
  // passing as one with no icon.
  return -2;  // a picture that is none of the four
}

std::ostream& operator<<(std::ostream& out, const ShownRow& row) {
  return out << "{" << row.hop.toStdString() << " | " << row.ip.toStdString() << " | " << row.host.toStdString()
             << " | " << row.time.toStdString() << " | icons " << row.rowIcon << "," << row.hostIcon << "}";
}

// Top-level items are read in view order. The row picture comes from kColIcon and the host picture
// from the kColHost cell, which also holds the host text.
std::vector<ShownRow> ShownRows(const TFormTraceRoute& window) {
  std::vector<ShownRow> rows;
  for (int i = 0; i < window.ListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = window.ListView->topLevelItem(i);
    rows.push_back({item->text(TFormTraceRoute::kColHop), item->text(TFormTraceRoute::kColIP),
                    item->text(TFormTraceRoute::kColHost), item->text(TFormTraceRoute::kColTime),
                    IconIndex(item->icon(TFormTraceRoute::kColIcon)), IconIndex(item->icon(TFormTraceRoute::kColHost))});
  }
  return rows;
}

QStringList LogLines(const TFormTraceRoute& window) {
  QStringList lines;
  for (int i = 0; i < window.ListBox->count(); ++i) lines << window.ListBox->item(i)->text();
  return lines;
}

// In these tests panel 0 shows the latest message and panel 1 shows the activity marker or "Done".
QString StatusText(const TFormTraceRoute& window, int panel) { return window.StatusPanels[panel]->text(); }

// Tracing paints the field with the palette's Button colour, so comparing the field against the
// application palette's Base colour checks that the colour was put back as well.
bool IsIdle(const TFormTraceRoute& window) {
  const QColor edit = QApplication::palette(window.EditURL).color(QPalette::Active, QPalette::Base);
  return !window.Tracing() && window.EditURL->isEnabled() && window.ButtonTrace->isEnabled() &&
         !window.Timer->isActive() && window.EditURL->palette().color(QPalette::Active, QPalette::Base) == edit;
}

}  // namespace uitest
