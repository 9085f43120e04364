// What the main window adds to the form for a desktop user: the platform's standard shortcuts on
// its commands (shown in the menus), F5 and Escape, an Edit menu with Copy and the address
// history's Clear, copy of the selected rows, the hop menu from the mouse or the keyboard, Enter on
// a hop as the double-click, and names and descriptions for assistive technology. Nothing here
// changes what the form shows or does by default.

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

#include "ui/address_history.h"
#include "ui/error_report.h"
#include "ui/hop_context_menu.h"
#include "ui/rows_text.h"
#include "ui/trace_window.h"

void TFormTraceRoute::CreateEditMenu() {
  // Between File and Help, where desktop programs keep it.
  MIEdit = new QMenu("&Edit", this);
  MIEdit->setObjectName("MIEdit");
  menuBar()->insertMenu(MIHelp->menuAction(), MIEdit);
  MICopy = MIEdit->addAction("&Copy");
  MICopy->setObjectName("MICopy");
  MIEdit->addSeparator();
  MIClearHistory = MIEdit->addAction("Clear Address &History");
  MIClearHistory->setObjectName("MIClearHistory");
  // Copy follows the selection at once, for its shortcut as much as for the menu.
  MICopy->setEnabled(false);
  connect(ListView, &QTreeWidget::itemSelectionChanged, this,
          [this] { MICopy->setEnabled(!SelectedRows(*ListView).isEmpty()); });
  connect(MIEdit, &QMenu::aboutToShow, this, [this] { MIClearHistory->setEnabled(!History->Targets().isEmpty()); });
  Bind(MICopy, &QAction::triggered, &TFormTraceRoute::MICopyClick);
  Bind(MIClearHistory, &QAction::triggered, &TFormTraceRoute::MIClearHistoryClick);
}

void TFormTraceRoute::CreateViewMenu() {
  MIView = new QMenu("&View", this);
  MIView->setObjectName("MIView");
  menuBar()->insertMenu(MIHelp->menuAction(), MIView);
  MIAsNumbers = MIView->addAction("&AS numbers");
  MIAsNumbers->setObjectName("MIAsNumbers");
  MIAsNumbers->setCheckable(true);
  MIAsNumbers->setStatusTip("Show each hop's network (AS), asked of the IP-to-ASN service through the DNS server");
  connect(MIAsNumbers, &QAction::toggled, this, [this](bool shown) { ListView->setColumnHidden(kColAs, !shown); });
}

void TFormTraceRoute::SetAsNumbersShown(bool shown) { MIAsNumbers->setChecked(shown); }

bool TFormTraceRoute::AsNumbersShown() const { return MIAsNumbers->isChecked(); }

namespace {

// The platform's keys for a standard command; where its key scheme has none (the offscreen
// platform's has neither Save As nor Quit), the keys GNOME and KDE both use.
void SetStandardShortcut(QAction* command, QKeySequence::StandardKey key, const QKeySequence& otherwise = {}) {
  const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
  command->setShortcuts(keys.isEmpty() ? QList<QKeySequence>{otherwise} : keys);
}

}  // namespace

void TFormTraceRoute::CreateShortcuts() {
  SetStandardShortcut(MIClearResults, QKeySequence::New);
  SetStandardShortcut(MIOpen, QKeySequence::Open);
  SetStandardShortcut(MISave, QKeySequence::Save);
  SetStandardShortcut(MISaveAs, QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  SetStandardShortcut(MIExit, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
  SetStandardShortcut(MIAbout, QKeySequence::HelpContents);
  // Ctrl+C belongs to the table only: in the address field and the log it copies their own text.
  MICopy->setShortcuts(QKeySequence::Copy);
  MICopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ListView->addAction(MICopy);

  ActTraceAgain = new QAction("Trace Again", this);
  ActTraceAgain->setObjectName("ActTraceAgain");
  ActTraceAgain->setShortcuts(QKeySequence::Refresh);
  addAction(ActTraceAgain);
  Bind(ActTraceAgain, &QAction::triggered, &TFormTraceRoute::TraceAgainClick);
  // Enabled only while a trace or its cycles run, so Escape stays the address field's otherwise.
  ActStopTrace = new QAction("Stop Trace", this);
  ActStopTrace->setObjectName("ActStopTrace");
  ActStopTrace->setShortcut(QKeySequence::Cancel);
  ActStopTrace->setEnabled(false);
  addAction(ActStopTrace);
  Bind(ActStopTrace, &QAction::triggered, &TFormTraceRoute::StopTraceClick);
}

void TFormTraceRoute::DescribeControls() {
  struct Description {
    QWidget* control;
    const char* name;
    const char* description;
  };
  const Description descriptions[] = {
      {ToolBar1->widgetForAction(TBNew), "Clear Results", "Clear Results"},
      {ToolBar1->widgetForAction(TBOpen), "Open", "Open a former saved trace"},
      {ToolBar1->widgetForAction(TBSave), "Save As",
       "Save the current trace in a text file under a name of your choice"},
      {EditURL, "Address",
       "Host name, IPv4 address or web address to trace; Enter traces it, Down lists the last targets"},
      {ButtonTrace, "Trace", "Traces the route to the address"},
      {ListView, "Trace Results", "Double click on an item for whois infos"},
      {ListBox, "Log", "Errors and the start and end of the trace"},
      {StatusPanels[0], "Last message", "The latest line of the log"},
      {StatusPanels[1], "Activity", "A moving marker while a trace runs, Done after it"},
      {StatusPanels[2], "Status", "The cycles and the time of a repeating trace"},
  };
  for (const Description& d : descriptions) {
    d.control->setAccessibleName(d.name);
    d.control->setAccessibleDescription(d.description);
  }
  PanelAddress->setBuddy(EditURL);
}

void TFormTraceRoute::MICopyClick() {
  const QList<const QTreeWidgetItem*> rows = SelectedRows(*ListView);
  if (!rows.isEmpty()) CopyToClipboard(RowsText(rows));
}

void TFormTraceRoute::MIClearHistoryClick() { History->Clear(); }

void TFormTraceRoute::StopTraceClick() {
  if (tracing_ || cycling_) session_->Cancel();
}

void TFormTraceRoute::ShowHopMenu(QTreeWidgetItem* hop, const QPoint& globalPos) {
  QPointer<TFormTraceRoute> window(this);
  // Queued: the lookup waits for the network in an event loop of its own, which should not run
  // inside the closing menu's.
  auto whois = [window](const QString& address) {
    QMetaObject::invokeMethod(
        window, [window, address] { emit window->WhoIsRequested(address); }, Qt::QueuedConnection);
  };
  NewHopContextMenu(this, *hop, !session_->Running(), whois)->popup(globalPos);
}

// Enter on a hop does what the double-click does; Shift+F10 opens the hop menu as the Menu key does.
bool TFormTraceRoute::ListViewKeyPress(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;  // the keypad's Enter too
  if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    ReportErrors(this, [this] { ListViewDblClick(); });
    return true;
  }
  if (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    return ListViewContextMenu(request, ListView);
  }
  return false;
}

// From the mouse the menu is that of the row under it; from the keyboard, of the current row, shown
// on it. Nowhere near a row, no menu.
bool TFormTraceRoute::ListViewContextMenu(const QContextMenuEvent& request, QWidget* receiver) {
  QTreeWidgetItem* hop = nullptr;
  QPoint at;
  if (request.reason() == QContextMenuEvent::Mouse) {
    const QPoint inViewport = ListView->viewport()->mapFrom(receiver, request.pos());
    hop = ListView->itemAt(inViewport);
    at = request.globalPos();
  } else if ((hop = ListView->currentItem())) {
    ListView->scrollToItem(hop);
    const QRect place = ListView->visualItemRect(hop);
    at = ListView->viewport()->mapToGlobal(QPoint(place.left() + place.height(), place.bottom()));
  }
  if (hop) ShowHopMenu(hop, at);
  return true;
}
