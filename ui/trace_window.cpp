/*
 * Builds and runs the main trace window: menus, toolbar, address bar, a tabbed results table and
 * timeline above a log list, and a three-panel status bar. The window is the trace session's
 * listener. The session, created last in the constructor, calls back RowChanged, AsKnown, LogLine
 * and Finished, which fill the table, its AS column and the log. Handlers are connected through
 * Bind so that an exception from any of them goes to ReportErrors. A trace begins in
 * ButtonTraceClick and runs with SetTracing on until Finished turns it off.
 */
#include "ui/trace_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/utc_time.h"
#include "engine/name_server.h"
#include "engine/trace_route.h"
#include "support/installer.h"
#include "support/qt/control_text.h"
#include "support/uri.h"
#include "ui/address_history.h"
#include "ui/error_report.h"
#include "ui/note_colours.h"
#include "ui/qt_event_handoff.h"
#include "ui/result_icons.h"
#include "ui/timeline_view.h"

// Sizes are those of the form at 96 dpi, in Qt's device-independent pixels: Qt scales them with
// the screen. Where the desktop's font needs more room than the form's 8-point font did, a
// control's size is only its minimum.
namespace {

// One width per table column, indexed by the kCol constants. The AS column takes kAsColumnWidth
// instead and starts hidden.
constexpr int kColumnWidths[TFormTraceRoute::kColumnCount] = {21, 38, 130, 310, 55};
constexpr int kAsColumnWidth = 160;
// The widths of the message panel, the marker panel and the last panel, in that order; the last
// one is only a minimum.
constexpr int kStatusPanelWidths[3] = {400, 60, 19};
constexpr int kMarkerSweep = 14;  // blanks before the marker at the far end of its sweep
// A repeating trace's cycles come at the session's own pace.
constexpr double kRepeatIntervalSeconds = TRepeatSettings{}.IntervalSeconds;

}  // namespace

template <class TSender, class TSignal>
void TFormTraceRoute::Bind(TSender* sender, TSignal signal, void (TFormTraceRoute::*handler)()) {
  // Every bound handler runs inside ReportErrors with this window, so an exception from a menu,
  // button or timer-free slot is reported there rather than passing out of the slot.
  connect(sender, signal, this, [this, handler] { ReportErrors(this, [this, handler] { (this->*handler)(); }); });
}

TFormTraceRoute::TFormTraceRoute(QWidget* parent, std::shared_ptr<THopNetwork> network) : QMainWindow(parent) {
  setObjectName("FormTraceRoute");
  // FormCreate.
  CreateAppMutex();
  setWindowTitle(FromText8(AppTitle()));
  resize(604, 525);
  setMinimumSize(500, 300);

  CreateMenu();
  CreateToolBar();
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(CreateAddressBar());
  column->addWidget(CreateClientArea(), 1);
  setCentralWidget(central);
  CreateStatusBar();

  // Ticks every 50 ms, only while SetTracing has it running, to move the marker in the second
  // status panel.
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(50);
  connect(Timer, &QTimer::timeout, this, &TFormTraceRoute::TimerTimer);

  // Centres the window on the primary screen's free area; without a screen it keeps its default
  // position.
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  CreateEditMenu();
  CreateViewMenu();
  CreateShortcuts();
  CreateRepeatCommands();
  DescribeControls();
  // The results table page opens first, with the address field holding the focus.
  PageControl->setCurrentIndex(0);
  EditURL->setFocus();
  // The session is created after every control it may update exists, and it receives this window
  // through its TTraceSessionListener base.
  TTraceSessionListener& listener = *this;
  session_ = std::make_unique<TTraceSession>(std::make_shared<TQtEventHandoff>(), listener, std::move(network));
  LogMessage("Welcome to " + AppTitle());
}

// FormDestroy: the session cancels a running trace and joins its threads before the table goes.
TFormTraceRoute::~TFormTraceRoute() = default;

void TFormTraceRoute::CreateMenu() {
  MIFile = menuBar()->addMenu("&File");
  MIFile->setObjectName("MIFile");
  MIClearResults = MIFile->addAction("Clear Results");
  MIFile->addSeparator();
  MIOpen = MIFile->addAction("&Open...");
  MIFile->addSeparator();
  MISave = MIFile->addAction("&Save");
  MISaveAs = MIFile->addAction("Save &As...");
  MIFile->addSeparator();
  MIExit = MIFile->addAction("E&xit");
  MIHelp = menuBar()->addMenu("&Help");
  MIHelp->setObjectName("MIHelp");
  MIAbout = MIHelp->addAction("&About...");
  MIClearResults->setObjectName("MIClearResults");
  MIOpen->setObjectName("MIOpen");
  MISave->setObjectName("MISave");
  MISaveAs->setObjectName("MISaveAs");
  MIExit->setObjectName("MIExit");
  MIAbout->setObjectName("MIAbout");

  // MIFileClick runs every time the File menu is about to open; SetTracing also calls it directly.
  Bind(MIFile, &QMenu::aboutToShow, &TFormTraceRoute::MIFileClick);
  Bind(MIClearResults, &QAction::triggered, &TFormTraceRoute::MIClearResultsClick);
  Bind(MIOpen, &QAction::triggered, &TFormTraceRoute::MIOpenClick);
  Bind(MISave, &QAction::triggered, &TFormTraceRoute::MISaveClick);
  Bind(MISaveAs, &QAction::triggered, &TFormTraceRoute::MISaveAsClick);
  Bind(MIExit, &QAction::triggered, &TFormTraceRoute::MIExitClick);
  Bind(MIAbout, &QAction::triggered, &TFormTraceRoute::MIAboutClick);
}

void TFormTraceRoute::CreateToolBar() {
  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setContentsMargins(2, 2, 2, 2);
  ToolBar1->toggleViewAction()->setEnabled(false);  // no menu to hide it
  setContextMenuPolicy(Qt::NoContextMenu);
  // The toolbar buttons show only icons, so their tooltips carry the text.
  TBNew = ToolBar1->addAction(ToolPicture(TToolPicture::BlankPage), QString());
  TBNew->setToolTip("Clear Results");
  TBOpen = ToolBar1->addAction(ToolPicture(TToolPicture::OpenFolder), QString());
  TBOpen->setToolTip("Open a former saved trace");
  TBSave = ToolBar1->addAction(ToolPicture(TToolPicture::FloppyDisk), QString());
  TBSave->setToolTip("Save the current trace in a text file under a name of your choice");
  ToolBar1->addSeparator();
  TBNew->setObjectName("TBNew");
  TBOpen->setObjectName("TBOpen");
  TBSave->setObjectName("TBSave");
  Bind(TBNew, &QAction::triggered, &TFormTraceRoute::TBNewClick);
  Bind(TBOpen, &QAction::triggered, &TFormTraceRoute::TBOpenClick);
  Bind(TBSave, &QAction::triggered, &TFormTraceRoute::TBSaveClick);
}

QWidget* TFormTraceRoute::CreateAddressBar() {
  auto* panelTop = new QFrame(this);
  panelTop->setObjectName("PanelTop");
  panelTop->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panelTop->setMinimumHeight(28);
  auto* row = new QHBoxLayout(panelTop);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  PanelAddress = new QLabel("Address:", panelTop);
  PanelAddress->setObjectName("PanelAddress");
  PanelAddress->setMinimumWidth(49);
  PanelAddress->setAlignment(Qt::AlignCenter);
  EditURL = new QLineEdit(panelTop);
  EditURL->setObjectName("EditURL");
  // The history is attached to the address field; Down in the field shows all of it
  // (EditURLKeyPress).
  History = new TAddressHistory(EditURL);
  // The window filters the field's keys so that Enter starts a trace and Down opens the history.
  EditURL->installEventFilter(this);
  ButtonTrace = new QPushButton("Trace", panelTop);
  ButtonTrace->setObjectName("ButtonTrace");
  ButtonTrace->setMinimumSize(56, 21);
  ButtonTrace->setAutoDefault(false);
  row->addWidget(PanelAddress);
  row->addWidget(EditURL, 1);
  row->addWidget(ButtonTrace);
  Bind(ButtonTrace, &QPushButton::clicked, &TFormTraceRoute::TraceButtonClick);
  return panelTop;
}

QWidget* TFormTraceRoute::CreateClientArea() {
  auto* panelClient = new QWidget(this);
  panelClient->setObjectName("PanelClient");
  auto* box = new QVBoxLayout(panelClient);
  box->setContentsMargins(4, 4, 4, 4);
  Splitter = new QSplitter(Qt::Vertical, panelClient);
  Splitter->setObjectName("Splitter");
  Splitter->setHandleWidth(4);
  Splitter->setOpaqueResize(true);
  Splitter->setChildrenCollapsible(false);

  PageControl = new QTabWidget(Splitter);
  PageControl->setObjectName("PageControl");
  PageControl->setTabPosition(QTabWidget::South);
  PageControl->setFocusPolicy(Qt::NoFocus);
  PageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
  ListView = new QTreeWidget;
  ListView->setObjectName("ListView");
  // kFirstStatColumn columns to begin with, and six header labels, the AS column among them and
  // hidden at first.
  ListView->setColumnCount(kFirstStatColumn);
  ListView->setHeaderLabels({"#", "Hop", "IP", "Host", "Time", "AS"});
  ListView->setColumnWidth(kColAs, kAsColumnWidth);
  ListView->setColumnHidden(kColAs, true);
  ListView->headerItem()->setTextAlignment(kColHop, Qt::AlignRight | Qt::AlignVCenter);
  ListView->header()->setMinimumSectionSize(kColumnWidths[kColIcon]);
  for (int column = 0; column < kColumnCount; ++column) ListView->setColumnWidth(column, kColumnWidths[column]);
  ListView->header()->setStretchLastSection(false);
  ListView->header()->setSectionsMovable(false);
  ListView->setRootIsDecorated(false);
  ListView->setUniformRowHeights(true);
  ListView->setIconSize(QSize(16, 16));
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows can be selected for Copy; a plain click or a double-click still selects one.
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setToolTip("Double click on an item for whois infos");
  // Both the viewport and the table are filtered. Double-clicks and context menus over the rows
  // reach the viewport, while keys and palette changes reach the table.
  ListView->viewport()->installEventFilter(this);
  ListView->installEventFilter(this);
  // Selection stays visible without focus.
  QPalette palette = ListView->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  ListView->setPalette(palette);
  auto* page = new QWidget;
  page->setObjectName("TSTable");
  auto* pageBox = new QVBoxLayout(page);
  pageBox->setContentsMargins(0, 0, 0, 0);
  pageBox->addWidget(ListView);
  PageControl->addTab(page, "Trace Results");
  PageControl->addTab(CreateTimelinePage(), "Timeline");

  auto* panelListBox = new QWidget(Splitter);
  panelListBox->setObjectName("PanelListBox");
  auto* listBox = new QVBoxLayout(panelListBox);
  listBox->setContentsMargins(0, 0, 0, 0);
  ListBox = new QListWidget(panelListBox);
  ListBox->setObjectName("ListBox");
  ListBox->setFrameShape(QFrame::NoFrame);
  ListBox->setUniformItemSizes(true);
  UseNoteColours(ListBox);
  listBox->addWidget(ListBox);

  Splitter->addWidget(PageControl);
  Splitter->addWidget(panelListBox);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  // The log starts 134 pixels high out of the form's 525, and only the pages stretch when the
  // window grows.
  Splitter->setSizes({525 - 134, 134});
  box->addWidget(Splitter);
  return panelClient;
}

void TFormTraceRoute::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  bar->setSizeGripEnabled(false);
  bar->setContentsMargins(0, 0, 2, 0);  // the last panel's frame stays inside the window
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(bar);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanels[i]->setMinimumHeight(19 - 4);
  }
  // The marker panel holds the marker at the far end of its sweep in the desktop's font.
  const QFontMetrics metrics(StatusPanels[1]->font());
  // The width of 14 blanks and a "#" plus 8. The panel takes this or 60, whichever is wider, so
  // the marker fits at any font size.
  const int markerWidth = metrics.horizontalAdvance(QString(kMarkerSweep, ' ') + "#") + 8;
  StatusPanels[0]->setFixedWidth(kStatusPanelWidths[0]);
  StatusPanels[1]->setFixedWidth(std::max(kStatusPanelWidths[1], markerWidth));
  StatusPanels[2]->setMinimumWidth(kStatusPanelWidths[2]);
  bar->addWidget(StatusPanels[0]);
  bar->addWidget(StatusPanels[1]);
  // Only the last panel stretches with the bar.
  bar->addWidget(StatusPanels[2], 1);
}

void TFormTraceRoute::LogMessage(const std::string& msg) {
  const QString text = FromText8(msg);
  // Every message goes both to the first status panel and to the end of the log, whose new last
  // line is made current.
  StatusPanels[0]->setText(text);
  ListBox->addItem(text);
  ListBox->setCurrentRow(ListBox->count() - 1);
}

void TFormTraceRoute::SetAddressText(const std::string& text) {
  EditURL->setText(FromText8(text));
  // The exact bytes are kept alongside what the field shows them as.
  addressText_ = text;
  addressShown_ = EditURL->text();
}

std::string TFormTraceRoute::AddressText() const {
  // As long as the field still shows the text set by SetAddressText, the kept bytes are returned
  // unchanged, even if they would not survive a round trip through QString. After any edit, the
  // field's text is read and encoded again.
  return EditURL->text() == addressShown_ ? addressText_ : ToText8(EditURL->text());
}

void TFormTraceRoute::SetTracing(bool value) {
  tracing_ = value;
  QPalette palette = EditURL->palette();
  const QPalette normal = QApplication::palette(EditURL);
  // While tracing, the field's base takes the button face colour in all three colour groups, so it
  // looks inactive; otherwise it gets the style's normal base colour.
  const QPalette::ColorRole face = value ? QPalette::Button : QPalette::Base;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Base, normal.color(group, face));
  EditURL->setPalette(palette);
  EditURL->setEnabled(!value);
  ShowTraceButton();
  MIFileClick();  // Clear Results' shortcut must not act during a trace
  if (value)
    Timer->start();
  else
    Timer->stop();
}

QTreeWidgetItem* TFormTraceRoute::EnsureHopItem(int index) {
  // Adds blank rows up to the 1-based index, so a row can be filled before the rows above it. Each
  // new row starts with the blue diamond icon.
  while (ListView->topLevelItemCount() < index) {
    auto* item = new QTreeWidgetItem(ListView);
    item->setIcon(kColIcon, ResultIcon(kIconBlueDiamond));
    item->setTextAlignment(kColHop, Qt::AlignRight | Qt::AlignVCenter);
  }
  return ListView->topLevelItem(index - 1);
}

void TFormTraceRoute::ButtonTraceClick() {
  // A click that comes while a trace is on (the start-up trace and an early Enter, say) would run
  // a second trace over the same table.
  if (tracing_) return;
  MIClearResultsClick();
  SetTracing(true);
  LogMessage("Primary DNS: " + PrimaryDnsServer);
  TTypedAddress typed;
  // report_ is reset with the typed text and the start time before the address is reduced, so the
  // start time is set even when reduction fails.
  report_ = {AddressText(), {}, UtcTimeNow(), {}};
  // If the typed address cannot be reduced, tracing is switched back off before the exception is
  // rethrown. That leaves the window ready for another try.
  try {
    typed = ReduceTypedAddress(AddressText());
  } catch (...) {
    SetTracing(false);
    throw;
  }
  // The field then shows the reduced form, and that form is what the history keeps.
  SetAddressText(typed.Display);
  History->Add(EditURL->text());
  TTraceSettings settings;
  settings.Host = typed.Host;
  settings.Lookup = true;
  settings.MaxParallel = 30;
  settings.MaxHops = 30;
  // A repeating trace never stops on its own, and runs one cycle every kRepeatIntervalSeconds.
  if (RepeatOn()) {
    settings.Repeat.Forever = true;
    settings.Repeat.IntervalSeconds = kRepeatIntervalSeconds;
  }
  report_.Display = typed.Display;
  runClock_.start();
  settings.AsLookup = AsNumbersShown();
  session_->StartResolving(settings);
  // The timeline is pointed at the session's stats only once resolving has started;
  // MIClearResultsClick detaches it again.
  Timeline->ShowStats(&session_->Stats());
  ShowTraceButton();
}

bool TFormTraceRoute::EditURLKeyPress(int key) {
  // Down opens the whole history and Enter starts a trace; any other key returns false and reaches
  // the field.
  if (key == Qt::Key_Down) {
    History->ShowAll();
    return true;
  }
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // Wrapped in ReportErrors here, since this path is a key filter and not a Bind slot.
  ReportErrors(this, [this] { ButtonTraceClick(); });
  return true;
}

bool TFormTraceRoute::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditURL && event->type() == QEvent::KeyPress)
    return EditURLKeyPress(static_cast<QKeyEvent*>(event)->key());
  // The loss figures' warning colour suits the palette: a theme switched meanwhile gets its own.
  if (event->type() == QEvent::PaletteChange && watched == ListView && session_ && RepeatOn())
    for (int hop = 1; hop <= static_cast<int>(session_->Stats().size()); ++hop) ShowHopStats(hop);
  if (event->type() == QEvent::KeyPress && watched == ListView)
    return ListViewKeyPress(*static_cast<QKeyEvent*>(event));
  // Context menus from both the table and its viewport are handled, with the widget they came
  // from.
  if (event->type() == QEvent::ContextMenu && (watched == ListView || watched == ListView->viewport()))
    return ListViewContextMenu(*static_cast<QContextMenuEvent*>(event), static_cast<QWidget*>(watched));
  // Only a left double-click on the rows asks for whois. The event is not consumed: it still falls
  // through to QMainWindow's filter.
  if (event->type() == QEvent::MouseButtonDblClick && watched == ListView->viewport() &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    ReportErrors(this, [this] { ListViewDblClick(); });
  return QMainWindow::eventFilter(watched, event);
}

// A cell shows its text decoded and keeps its bytes, which Save writes back unchanged.
void TFormTraceRoute::SetCellText(QTreeWidgetItem* item, int column, const std::string& text) {
  item->setText(column, FromText8(text));
  item->setData(column, kText8Role, QByteArray::fromStdString(text));
}

std::string TFormTraceRoute::CellText(const QTreeWidgetItem* item, int column) {
  const QVariant bytes = item->data(column, kText8Role);
  // Cells set through SetCellText give back their kept bytes; any other cell falls back to
  // encoding its shown text.
  return bytes.isValid() ? bytes.toByteArray().toStdString() : ToText8(item->text(column));
}

void TFormTraceRoute::RowChanged(int index, const TResultRow& row, bool select) {
  QTreeWidgetItem* item = EnsureHopItem(index);
  SetCellText(item, kColHop, row.Hop);
  SetCellText(item, kColIP, row.IP);
  SetCellText(item, kColHost, row.Host);
  SetCellText(item, kColTime, row.Time);
  FitAddressColumn(item);
  // A row with an empty IP gets no AS lookup, and its AS cell is emptied.
  const TAsInfo* as = row.IP.empty() ? nullptr : session_->AsOf(row.IP);
  SetCellText(item, kColAs, as ? as->ColumnText() : std::string());
  item->setIcon(kColIcon, ResultIcon(row.RowIcon));
  item->setIcon(kColHost, ResultIcon(row.HostIcon));
  if (select) {
    ListView->setCurrentItem(item);
    ListView->scrollToItem(item, QAbstractItemView::EnsureVisible);
  }
}

// The form's address column holds a dotted address; an IPv6 one is up to 39 characters. The column
// widens (never narrows) for the address shown, so IPv4 traces keep the form's widths.
void TFormTraceRoute::FitAddressColumn(QTreeWidgetItem* item) {
  const QString address = item->text(kColIP);
  if (!address.contains(':')) return;
  // The padding is twice the style's focus-frame margin plus 12 pixels.
  const int padding = 2 * ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView) + 12;
  const int needed = ListView->fontMetrics().horizontalAdvance(address) + padding;
  if (ListView->columnWidth(kColIP) < needed) ListView->setColumnWidth(kColIP, needed);
}

void TFormTraceRoute::AsKnown(const TAsInfo& info) {
  const std::string text = info.ColumnText();
  // Every row whose IP bytes match the answer gets its AS text, however many rows share that
  // address.
  for (int row = 0; row < ListView->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = ListView->topLevelItem(row);
    if (CellText(item, kColIP) == info.Address) SetCellText(item, kColAs, text);
  }
}

// TraceRouteInfo.
void TFormTraceRoute::LogLine(const TLogLine& line) {
  // Route-change messages are logged only while a repeating trace is set; every other type follows
  // ShownInLog.
  const bool routeChanged = line.Type == kMsgRouteChanged && session_->Settings().Repeat.On();
  if (TResultsTable::ShownInLog(line.Type) || routeChanged) LogMessage(line.Text);
}

// TraceRouteFinish: the same after a completed trace and a target that could not be resolved.
void TFormTraceRoute::Finished(int finishStatus, int hopsDiscovered) {
  LogMessage("Trace Completed");
  // The session starts the cycles of a completed repeating trace right after this call.
  cycling_ = finishStatus == kFinishCompleted && hopsDiscovered >= 1 && session_->Settings().Repeat.On();
  // Only a trace that ends here gets its end time; a cycling one keeps its report open.
  if (!cycling_) report_.Ended = UtcTimeNow();
  SetTracing(false);
  StatusPanels[1]->setText("Done");
  if (cycling_) {
    // From here the cycles' figures take over the status bar.
    StatsTimer->start();
    ShowCycleStatus();
  }
}

void TFormTraceRoute::TimerTimer() {
  ++timerTicks_;
  // The marker sweeps 14 places and back every 28 ticks, which is 1.4 s at 50 ms. Example: ticks
  // 0..13 give 14..1 blanks, tick 14 gives 0, and ticks 15..27 give 1..13.
  const int r = static_cast<int>(timerTicks_ % 28u);
  const int n = r < kMarkerSweep ? kMarkerSweep - r : r - kMarkerSweep;
  StatusPanels[1]->setText(QString(n, ' ') + "#");
}

void TFormTraceRoute::MIClearResultsClick() {
  // LeaveCycles runs before anything is cleared.
  LeaveCycles();
  StatusPanels[2]->clear();
  Timeline->ShowStats(nullptr);  // the figures of the cleared trace stay in the session until the next
  ListView->clear();
  ListBox->clear();
  // The session is cleared last, after the timeline no longer points at its stats, as ShowStats
  // requires.
  session_->Clear();
}

void TFormTraceRoute::TBNewClick() {
  // Ignored while a trace runs, so the running trace keeps its table.
  if (!tracing_) MIClearResultsClick();
}
