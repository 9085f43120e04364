/*
 * Builds one row's context menu. The row's IP, host and whole-row texts are captured by value when
 * the menu is made, so later changes to the table do not alter what the entries act on.
 */
#include "ui/hop_context_menu.h"

#include <QMenu>
#include <QTreeWidgetItem>

#include "ui/rows_text.h"
#include "ui/trace_window.h"

namespace {

QAction* AddEntry(QMenu* menu, const char* name, const QString& caption, bool enabled,
                  std::function<void()> act) {
  QAction* entry = menu->addAction(caption);
  entry->setObjectName(name);
  entry->setEnabled(enabled);
  // The menu is the connection's context, so each entry's function goes away with the menu.
  QObject::connect(entry, &QAction::triggered, menu, std::move(act));
  return entry;
}

}  // namespace

QMenu* NewHopContextMenu(QWidget* parent, const QTreeWidgetItem& hop, bool whoisAllowed,
                         std::function<void(const QString&)> whois) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("HopMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QString address = hop.text(TFormTraceRoute::kColIP);
  const QString host = hop.text(TFormTraceRoute::kColHost);
  const QString row = RowsText({&hop});
  // Whois needs both permission and an address; Copy row is always enabled, since RowsText gives
  // at least its header line.
  AddEntry(menu, "HopWhois", "&Whois", whoisAllowed && !address.isEmpty(),
           [whois = std::move(whois), address] { whois(address); });
  menu->addSeparator();
  AddEntry(menu, "HopCopyAddress", "Copy &address", !address.isEmpty(), [address] { CopyToClipboard(address); });
  AddEntry(menu, "HopCopyHost", "Copy &host name", !host.isEmpty(), [host] { CopyToClipboard(host); });
  AddEntry(menu, "HopCopyRow", "Copy &row", true, [row] { CopyToClipboard(row); });
  return menu;
}
