#pragma once
// TFormTraceRoute: the main window. The user types an address, presses Trace (or Enter) and
// watches the route fill the results table while the log list and the status bar report progress.
// The window owns one trace session for its whole life and shows what the session reports; its
// file, whois and about commands are in trace_window_commands.cpp, its keyboard, clipboard and
// context-menu habits in trace_window_habits.cpp, its repeat mode (statistics columns, timeline,
// export) in trace_window_repeat.cpp.
//
// Threads: everything here runs on the user-interface thread; the session's notifications arrive
// there through the Qt hand-off. Destroying the window during a trace cancels the trace and joins
// its threads (well under a second).

#include <QElapsedTimer>
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/trace_session.h"
#include "report/trace_report.h"

class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPoint;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TAddressHistory;
class TTimelineView;

class TFormTraceRoute : public QMainWindow, public TTraceSessionListener {
  Q_OBJECT
public:
  // Results table columns: the form's five, then the AS column that View > AS numbers shows, then
  // the statistics columns of repeat mode (ui/hop_stats_cells.h) while Repeat is on.
  enum TColumn : int { kColIcon, kColHop, kColIP, kColHost, kColTime, kColumnCount, kColAs = kColumnCount, kFirstStatColumn };

  // `network`: how the window's traces reach the network (tests give scripted ones).
  explicit TFormTraceRoute(QWidget* parent = nullptr, std::shared_ptr<THopNetwork> network = DefaultHopNetwork());
  ~TFormTraceRoute() override;

  void LogMessage(const std::string& msg);
  // The address field's 8-bit text. The field shows it decoded; while the field still shows what
  // SetAddressText put there, AddressText gives back those very bytes, so an address opened from
  // a file (or typed at start) is traced and saved as it was, whatever its encoding.
  void SetAddressText(const std::string& text);
  std::string AddressText() const;
  void SetTracing(bool value);
  // Index >= 1: appends blank rows while the table has fewer than Index, returns row Index.
  QTreeWidgetItem* EnsureHopItem(int index);
  // A results table cell's 8-bit text: the bytes it was given, not its decoded display.
  static std::string CellText(const QTreeWidgetItem* item, int column);

  // Handlers. Each lets its failures out to the caller; the controls run them through the
  // general error report.
  void ButtonTraceClick();
  void MIClearResultsClick();
  void TBNewClick();
  void TimerTimer();
  void MIFileClick();
  void MIOpenClick();
  void TBOpenClick() { MIOpenClick(); }
  void MISaveClick();
  void MISaveAsClick();
  void TBSaveClick() { MISaveAsClick(); }
  void MIExitClick();
  void MIAboutClick();
  void ListViewDblClick();
  // Beyond the form: Edit > Copy (the selected rows as text), Edit > Clear Address History, F5
  // (trace the address field again) and Escape (stop the running trace).
  void MICopyClick();
  void MIClearHistoryClick();
  void TraceAgainClick() { ButtonTraceClick(); }
  void StopTraceClick();
  // The hop menu of row `hop` at `globalPos` (the mouse's, or the row's for the keyboard).
  void ShowHopMenu(QTreeWidgetItem* hop, const QPoint& globalPos);
  // Beyond the form: Trace > Repeat (the next traces go on in cycles until stopped, the table
  // gains the statistics columns), the Trace button while it reads "Stop", and File > Export.
  void MIRepeatClick();
  void TraceButtonClick();
  void MIExportClick();
  // Writes the table with its figures to `fileName`: JSON when it ends in ".json", CSV in ".csv".
  void ExportTo(const QString& fileName);

  // The trace's notifications (TraceRouteUpdate, TraceRouteInfo and TraceRouteFinish, as values).
  void RowChanged(int index, const TResultRow& row, bool select) override;
  void LogLine(const TLogLine& line) override;
  void Finished(int finishStatus, int hopsDiscovered) override;
  void HopStatsChanged(int hop, const THopStats& stats) override;
  void CyclesEnded(uint64_t cycles) override;
  void AsKnown(const TAsInfo& info) override;
  // View > AS numbers: the AS column shown, and the next traces ask for it.
  void SetAsNumbersShown(bool shown);
  bool AsNumbersShown() const;

  bool Tracing() const { return tracing_; }
  // The cycles after a trace are on: from its end until Stop (or a new trace).
  bool Cycling() const { return cycling_; }
  bool RepeatOn() const;
  uint32_t TimerTicks() const { return timerTicks_; }
  const TTraceSession& Session() const { return *session_; }

  // The controls, named as the form names them (tests and translation find them by these names too).
  QToolBar* ToolBar1;
  QAction* TBNew;
  QAction* TBOpen;
  QAction* TBSave;
  QLabel* PanelAddress;
  QLineEdit* EditURL;
  QPushButton* ButtonTrace;
  QTabWidget* PageControl;
  QTreeWidget* ListView;
  QSplitter* Splitter;
  QListWidget* ListBox;
  QLabel* StatusPanels[3];
  QMenu* MIFile;
  QAction* MIClearResults;
  QAction* MIOpen;
  QAction* MISave;
  QAction* MISaveAs;
  QAction* MIExit;
  QMenu* MIHelp;
  QAction* MIAbout;
  QTimer* Timer;
  // Additions to the form.
  QMenu* MIEdit;
  QAction* MICopy;
  QAction* MIClearHistory;
  QMenu* MIView;
  QAction* MIAsNumbers;
  QAction* ActTraceAgain;
  QAction* ActStopTrace;
  TAddressHistory* History;
  QMenu* MITrace;
  QAction* MIRepeat;
  QAction* MIExport;
  TTimelineView* Timeline;
  // Paints the changed figures into the table and the timeline, a few times a second.
  QTimer* StatsTimer;

signals:
  // A hop's whois data is asked for: start-up shows the whois window and looks `address` up there.
  void WhoIsRequested(const QString& address);

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateToolBar();
  QWidget* CreateAddressBar();
  QWidget* CreateClientArea();
  void CreateStatusBar();
  void CreateMenu();
  void CreateEditMenu();
  void CreateViewMenu();
  void CreateShortcuts();
  void CreateRepeatCommands();
  QWidget* CreateTimelinePage();
  // The Trace button's caption and state after the trace's and the cycles' state.
  void ShowTraceButton();
  // The trace runs with repeat settings, or its cycles do: the Trace button reads "Stop".
  bool StopShown() const;
  void ShowStatsColumns(bool shown);
  void ShowChangedStats();
  void ShowHopStats(int hop);
  void ShowCycleStatus();
  // Ends the cycles of the last trace before another starts or the results go.
  void LeaveCycles();
  void DescribeControls();
  bool ListViewKeyPress(const QKeyEvent& key);
  bool ListViewContextMenu(const QContextMenuEvent& request, QWidget* receiver);
  // Connects a control's signal to a handler that runs through the general error report.
  template <class TSender, class TSignal>
  void Bind(TSender* sender, TSignal signal, void (TFormTraceRoute::*handler)());
  void FormShow();
  bool EditURLKeyPress(int key);
  static void SetCellText(QTreeWidgetItem* item, int column, const std::string& text);
  void FitAddressColumn(QTreeWidgetItem* item);
  static constexpr int kText8Role = Qt::UserRole + 1;

  std::unique_ptr<TTraceSession> session_;
  std::string addressText_;
  QString addressShown_;
  bool tracing_ = false;
  uint32_t timerTicks_ = 0;
  bool shown_ = false;
  bool cycling_ = false;
  std::set<int> changedHops_;
  QElapsedTimer runClock_;  // since the repeating trace started
  TReportHeader report_;
};
