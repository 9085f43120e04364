// The main window's repeat mode: Trace > Repeat (Ctrl+R, and its tool-bar button) makes the next
// traces go on in cycles after they end, until Stop, Escape or another trace. While it is on, the
// results table has the statistics columns; the Timeline page paints every hop's round trips;
// the status bar's last panel counts the cycles and the time; File > Export writes what
// zentiq-trace --json or --csv prints. With Repeat off the window is the form as designed.
//
// The session reports every probe; the window only notes which hops changed and paints them from
// StatsTimer, a few times a second, so a fast route costs the interface thread little.

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <stdexcept>

#include "base/utc_time.h"
#include "report/json_text.h"
#include "ui/hop_stats_cells.h"
#include "ui/result_icons.h"
#include "ui/timeline_view.h"
#include "ui/trace_window.h"

namespace {

// Four repaints a second; between ticks HopStatsChanged only gathers hop numbers in changedHops_.
constexpr int kStatsRepaintMs = 250;

// Hours are not padded, minutes and seconds are padded to two digits: 3725000 ms gives 3725 s,
// shown as "1:02:05".
QString Elapsed(qint64 ms) {
  const qint64 seconds = ms / 1000;
  return QString("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

// The cycle count is the highest Sent figure over all hops, so a hop that joined later does not
// lower it. With no hops it is 0.
uint64_t CyclesSoFar(const std::vector<THopStats>& stats) {
  uint64_t sent = 0;
  for (const THopStats& hop : stats) sent = std::max(sent, hop.Sent());
  return sent;
}

}  // namespace

// The Trace menu goes before Help, like Edit and View. Repeat is one checkable action shared by
// the menu, the tool bar and Ctrl+R, so all three always agree.
void TFormTraceRoute::CreateRepeatCommands() {
  MITrace = new QMenu("&Trace", this);
  MITrace->setObjectName("MITrace");
  menuBar()->insertMenu(MIHelp->menuAction(), MITrace);
  MIRepeat = MITrace->addAction(ToolPicture(TToolPicture::Repeat), "&Repeat");
  MIRepeat->setObjectName("MIRepeat");
  MIRepeat->setCheckable(true);
  MIRepeat->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  MIRepeat->setToolTip("Repeat: after the trace, probe every hop again each second until Stop, "
                       "with loss and round-trip figures per hop");
  ToolBar1->addAction(MIRepeat);
  ToolBar1->widgetForAction(MIRepeat)->setObjectName("TBRepeat");
  ToolBar1->widgetForAction(MIRepeat)->setAccessibleName("Repeat");
  Bind(MIRepeat, &QAction::triggered, &TFormTraceRoute::MIRepeatClick);

  MIExport = new QAction("&Export...", this);
  MIExport->setObjectName("MIExport");
  MIExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  const QList<QAction*> fileItems = MIFile->actions();
  // Export is inserted before the item that follows Save As. When Save As is the last item,
  // nullptr makes insertAction append it.
  const qsizetype after = fileItems.indexOf(MISaveAs) + 1;
  MIFile->insertAction(after < fileItems.size() ? fileItems[after] : nullptr, MIExport);
  Bind(MIExport, &QAction::triggered, &TFormTraceRoute::MIExportClick);

  // Nothing here starts the timer. CyclesEnded and LeaveCycles stop it.
  StatsTimer = new QTimer(this);
  StatsTimer->setObjectName("StatsTimer");
  StatsTimer->setInterval(kStatsRepaintMs);
  connect(StatsTimer, &QTimer::timeout, this, [this] { ShowChangedStats(); });

  connect(ListView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // Table rows count from 0 and hops from 1. With no current row the timeline is given hop 0.
    Timeline->SetSelectedHop(current ? ListView->indexOfTopLevelItem(current) + 1 : 0);
  });
  connect(Timeline, &TTimelineView::HopClicked, this, [this](int hop) {
    // topLevelItem returns null for a hop beyond the table, so a click there does nothing.
    if (QTreeWidgetItem* item = ListView->topLevelItem(hop - 1)) {
      ListView->setCurrentItem(item);
      ListView->scrollToItem(item);
    }
  });
}

QWidget* TFormTraceRoute::CreateTimelinePage() {
  auto* page = new QScrollArea;
  page->setObjectName("TSTimeline");
  page->setWidgetResizable(true);
  page->setFrameShape(QFrame::NoFrame);
  Timeline = new TTimelineView;
  Timeline->setAccessibleName("Timeline");
  Timeline->setAccessibleDescription("Each hop's round trips over time; red marks are lost probes");
  page->setWidget(Timeline);
  return page;
}

bool TFormTraceRoute::RepeatOn() const { return MIRepeat->isChecked(); }

bool TFormTraceRoute::StopShown() const {
  // While the first trace runs, Stop depends on the Repeat setting that session has, not on the
  // menu's current check state.
  return cycling_ || (tracing_ && session_->Settings().Repeat.On());
}

void TFormTraceRoute::ShowTraceButton() {
  const bool stop = StopShown();
  ButtonTrace->setText(stop ? "Stop" : "Trace");
  // A plain trace with no repeat leaves the button disabled until it ends; Escape can still stop
  // it through ActStopTrace.
  ButtonTrace->setEnabled(stop || !tracing_);
  ActStopTrace->setEnabled(tracing_ || cycling_);
}

void TFormTraceRoute::TraceButtonClick() {
  if (StopShown())
    StopTraceClick();
  else
    ButtonTraceClick();
}

// Turning Repeat off stops a repeating trace or its cycles. Turning it on mid-trace only adds the
// columns.
void TFormTraceRoute::MIRepeatClick() {
  ShowStatsColumns(RepeatOn());
  if (!RepeatOn() && StopShown()) StopTraceClick();
}

void TFormTraceRoute::ShowStatsColumns(bool shown) {
  if (!shown) {
    // Dropping back to kFirstStatColumn keeps the AS column (kColAs) and removes only the figures.
    ListView->setColumnCount(kFirstStatColumn);
    // The cells the figures replaced read as the trace left them.
    const std::vector<TResultRow>& rows = session_->Table().Rows();
    // ShowHopStats may have put the most frequent responder into IP and Host, so both are restored
    // from the session's own rows. Only rows that exist in both the table and the session are
    // touched.
    for (int i = 0; i < ListView->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
      QTreeWidgetItem* item = ListView->topLevelItem(i);
      SetCellText(item, kColIP, rows[static_cast<size_t>(i)].IP);
      SetCellText(item, kColHost, rows[static_cast<size_t>(i)].Host);
      for (int column = 0; column < kFirstStatColumn; ++column) item->setData(column, Qt::ToolTipRole, QVariant());
    }
    return;
  }
  ListView->setColumnCount(kFirstStatColumn + kStatColumnCount);
  const QStringList captions = StatsCaptions();
  const QFontMetrics metrics(ListView->font());
  for (int stat = 0; stat < kStatColumnCount; ++stat) {
    const int column = kFirstStatColumn + stat;
    ListView->headerItem()->setText(column, captions[stat]);
    ListView->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    // Each column is as wide as the wider of its widest possible cell and its caption, plus two
    // average characters of margin.
    const int text = std::max(metrics.horizontalAdvance(WidestStatsCell(stat)), metrics.horizontalAdvance(captions[stat]));
    ListView->setColumnWidth(column, text + 2 * metrics.averageCharWidth());
  }
  // This paints the figures gathered before the columns were shown. Without it they would stay
  // blank until each hop changed again.
  for (int hop = 1; hop <= static_cast<int>(session_->Stats().size()); ++hop) ShowHopStats(hop);
}

void TFormTraceRoute::HopStatsChanged(int hop, const THopStats&) { changedHops_.insert(hop); }

void TFormTraceRoute::ShowChangedStats() {
  // Changes are measured before the set is cleared. The timeline is refreshed even with Repeat
  // off, but the table cells are only painted with Repeat on.
  const bool changed = !changedHops_.empty();
  if (RepeatOn())
    for (int hop : changedHops_) ShowHopStats(hop);
  changedHops_.clear();
  if (changed) Timeline->Refresh();
  ShowCycleStatus();
}

void TFormTraceRoute::ShowHopStats(int hop) {
  const std::vector<THopStats>& all = session_->Stats();
  QTreeWidgetItem* item = ListView->topLevelItem(hop - 1);
  const std::vector<TResultRow>& rows = session_->Table().Rows();
  // A hop is skipped if it has no row in the table, no stats, no session row, or if the statistics
  // columns are hidden.
  if (!item || hop > static_cast<int>(all.size()) || hop > static_cast<int>(rows.size()) ||
      ListView->columnCount() <= kFirstStatColumn)
    return;
  const THopStats& stats = all[static_cast<size_t>(hop - 1)];
  const QStringList cells = StatsCells(stats);
  for (int stat = 0; stat < kStatColumnCount; ++stat) {
    item->setText(kFirstStatColumn + stat, cells[stat]);
    item->setTextAlignment(kFirstStatColumn + stat, Qt::AlignRight | Qt::AlignVCenter);
  }
  const bool lossy = stats.Lost() > 0;
  item->setData(kFirstStatColumn + kStatLoss, Qt::ForegroundRole,
                lossy ? QVariant(LossWarningColour(ListView->palette())) : QVariant());
  // The address the hop answers from most often stands for it; the others are in the tool tip.
  const TResultRow& row = rows[static_cast<size_t>(hop - 1)];
  // If the most frequent responder is the address the trace found, the resolved host name stays.
  // Otherwise the responder's own name replaces it.
  if (const TResponder* most = stats.MostFrequent()) {
    const bool same = most->Address == row.IP;
    SetCellText(item, kColIP, most->Address);
    SetCellText(item, kColHost, same ? row.Host : most->Name);
  }
  const QString tip = RespondersTip(stats);
  if (!tip.isEmpty())
    for (int column = 0; column < ListView->columnCount(); ++column) item->setToolTip(column, tip);
}

void TFormTraceRoute::ShowCycleStatus() {
  const uint64_t cycles = CyclesSoFar(session_->Stats());
  // Before any repeating trace has started the clock is invalid, and the panel reads 0:00:00.
  const QString elapsed = Elapsed(runClock_.isValid() ? runClock_.elapsed() : 0);
  StatusPanels[2]->setText(cycling_ ? QString("Cycle %1, %2 elapsed").arg(cycles).arg(elapsed)
                                    : QString("%1 cycles in %2").arg(cycles).arg(elapsed));
}

// Runs once per cycling run. It records the end time for Export, paints the last changes, returns
// the button to Trace and re-checks File > Clear Results.
void TFormTraceRoute::CyclesEnded(uint64_t) {
  // Cycles the window left already (Clear Results) have nothing more to show.
  if (!cycling_) return;
  cycling_ = false;
  report_.Ended = UtcTimeNow();
  StatsTimer->stop();
  ShowChangedStats();
  ShowTraceButton();
  MIFileClick();
}

void TFormTraceRoute::LeaveCycles() {
  if (!cycling_) return;
  // cycling_ goes false here, so the CyclesEnded that the cancel later brings returns early.
  // Pending changes are dropped rather than painted.
  session_->Cancel();
  cycling_ = false;
  StatsTimer->stop();
  changedHops_.clear();
  ShowTraceButton();
}

namespace {

QString AskExportName(QWidget* parent) {
  QFileDialog dialog(parent, "Export", ".", "JSON (*.json);;CSV (*.csv)");
  dialog.setObjectName("ExportDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("json");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

void TFormTraceRoute::MIExportClick() {
  if (tracing_) return;
  const QString name = AskExportName(this);
  if (!name.isEmpty()) ExportTo(name);
}

void TFormTraceRoute::ExportTo(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  // The suffix test ignores case, so "route.JSON" counts as JSON.
  if (suffix != "json" && suffix != "csv")
    throw std::runtime_error("Export writes JSON or CSV: the file name must end in .json or .csv (" +
                             QFile::encodeName(fileName).toStdString() + ")");
  TReportHeader header = report_;
  // A copy is changed, not report_ itself. While cycling, or when no end was recorded, the export
  // says it ended now.
  if (cycling_ || header.Ended.empty()) header.Ended = UtcTimeNow();
  // Only the JSON form carries the header. The CSV is built from the session alone.
  const std::string text = suffix == "json" ? JsonText(TraceReportJson(*session_, header)) : TraceReportCsv(*session_);
  // Written beside and renamed over, so a failed export never leaves half a file.
  QSaveFile file(fileName);
  // A short write counts as failure just as a failed open or commit does. Any of the three throws
  // with QSaveFile's error text.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit())
    throw std::runtime_error("Cannot export to " + QFile::encodeName(fileName).toStdString() + ": " +
                             file.errorString().toStdString());
}
