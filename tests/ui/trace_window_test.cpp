// The main window offscreen, without a route: its controls, its two states, the table fed by the
// trace's notifications, the log filter, the activity marker, the File menu and the general error
// report. Traces through real routes are in trace_window_lab_test.cpp.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "support/installer.h"
#include "trace_window_support.h"
#include "ui/error_report.h"
#include "ui/trace_window.h"

using namespace uitest;

namespace {

// The window is built but not shown. Tests that send mouse or key input call show() themselves.
class TraceWindow : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    // The trace start logs this value, as the host-field test below expects ("Primary DNS: "
    // followed by it).
    PrimaryDnsServer = "198.18.0.53";
    window_ = std::make_unique<TFormTraceRoute>();
  }
  TFormTraceRoute& W() { return *window_; }
  std::unique_ptr<TFormTraceRoute> window_;
};

// Arguments follow the field order of TResultRow, which matches ShownRow, so expected rows read
// the same on both sides.
TResultRow Row(std::string hop, std::string ip, std::string host, std::string time, int rowIcon, int hostIcon) {
  return {std::move(hop), std::move(ip), std::move(host), std::move(time), rowIcon, hostIcon};
}

}  // namespace

TEST_F(TraceWindow, IsLaidOutAsTheFormSays) {
  EXPECT_EQ(W().windowTitle(), "Zentiq TraceRoute");
  EXPECT_EQ(W().size(), QSize(604, 525));
  EXPECT_EQ(W().minimumSize(), QSize(500, 300));
  EXPECT_EQ(W().PanelAddress->text(), "Address:");
  EXPECT_EQ(W().ButtonTrace->text(), "Trace");
  // The Timeline page of a repeating trace is the one page added, after the table's.
  EXPECT_EQ(W().PageControl->count(), 2);
  EXPECT_EQ(W().PageControl->tabText(0), "Trace Results");
  EXPECT_EQ(W().PageControl->tabText(1), "Timeline");
  EXPECT_EQ(W().PageControl->currentIndex(), 0);
  EXPECT_EQ(W().PageControl->tabPosition(), QTabWidget::South);

  const QStringList captions = {"#", "Hop", "IP", "Host", "Time"};
  // Pixel widths, compared exactly as they are right after construction.
  const int widths[] = {21, 38, 130, 310, 55};
  // The form's five columns, then the AS column, hidden until View > AS numbers is on.
  ASSERT_EQ(W().ListView->columnCount(), 6);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(W().ListView->headerItem()->text(c), captions[c]);
    EXPECT_EQ(W().ListView->columnWidth(c), widths[c]) << c;
    EXPECT_FALSE(W().ListView->isColumnHidden(c)) << c;
  }
  EXPECT_TRUE(W().ListView->isColumnHidden(TFormTraceRoute::kColAs));
  EXPECT_TRUE(W().ListView->headerItem()->textAlignment(TFormTraceRoute::kColHop) & Qt::AlignRight);
  EXPECT_EQ(W().ListView->toolTip(), "Double click on an item for whois infos");
  // Several rows may be selected, for Copy; a click still selects one (trace_window_habits_test).
  EXPECT_EQ(W().ListView->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(W().ListView->selectionBehavior(), QAbstractItemView::SelectRows);

  EXPECT_EQ(W().TBNew->toolTip(), "Clear Results");
  EXPECT_EQ(W().TBOpen->toolTip(), "Open a former saved trace");
  EXPECT_EQ(W().TBSave->toolTip(), "Save the current trace in a text file under a name of your choice");
  for (QAction* button : {W().TBNew, W().TBOpen, W().TBSave}) EXPECT_FALSE(button->icon().isNull());

  QStringList fileItems;
  // Separators are written as "-", so the list reads like the menu's layout.
  for (QAction* item : W().MIFile->actions()) fileItems << (item->isSeparator() ? "-" : item->text());
  // Export is the one item added, after the form's Save As.
  EXPECT_EQ(fileItems,
            QStringList({"Clear Results", "-", "&Open...", "-", "&Save", "Save &As...", "&Export...", "-", "E&xit"}));
  EXPECT_EQ(W().MIFile->title(), "&File");
  EXPECT_EQ(W().MIHelp->title(), "&Help");
  // The menus added sit between the two: Edit (Copy, the address history), View (AS numbers) and
  // Trace (Repeat).
  QStringList menus;
  for (QAction* menu : W().menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Trace", "&Help"}));
  EXPECT_TRUE(W().MIAsNumbers->isCheckable());
  EXPECT_FALSE(W().MIAsNumbers->isChecked());
  EXPECT_EQ(W().MIAbout->text(), "&About...");

  // GE rather than EQ, because the status bar may give the panels more than their minimum width.
  EXPECT_GE(W().StatusPanels[0]->width(), 400);
  EXPECT_GE(W().StatusPanels[1]->width(), 60);
  EXPECT_EQ(W().Timer->interval(), 50);
  EXPECT_FALSE(W().Timer->isActive());
  // The log and status panel 0 both start with the same welcome line.
  EXPECT_EQ(LogLines(W()), QStringList({"Welcome to Zentiq TraceRoute"}));
  EXPECT_EQ(StatusText(W(), 0), "Welcome to Zentiq TraceRoute");
  EXPECT_EQ(StatusText(W(), 1), "");
  EXPECT_TRUE(IsIdle(W()));
}

TEST_F(TraceWindow, TracingDisablesTheAddressAndRunsTheMarkerAndNothingElse) {
  // Tracing locks only the address field and the Trace button, starts the 50 ms timer and paints
  // the field in the Button colour. The table and the File menu stay usable.
  W().SetTracing(true);
  EXPECT_TRUE(W().Tracing());
  EXPECT_FALSE(W().EditURL->isEnabled());
  EXPECT_FALSE(W().ButtonTrace->isEnabled());
  EXPECT_TRUE(W().Timer->isActive());
  EXPECT_EQ(W().EditURL->palette().color(QPalette::Active, QPalette::Base),
            QApplication::palette(W().EditURL).color(QPalette::Active, QPalette::Button));
  EXPECT_TRUE(W().ListView->isEnabled());
  EXPECT_TRUE(W().MIOpen->isEnabled());
  W().SetTracing(false);
  EXPECT_TRUE(IsIdle(W()));
}

TEST_F(TraceWindow, ALateHopCreatesTheBlankRowsBeforeItWhichFillWhenTheirUpdatesCome) {
  // The third argument decides whether the changed row becomes the current item. Here it is true,
  // so after hop 5 arrives in an empty table, row index 4 is current.
  W().RowChanged(5, Row("5", "198.18.4.2", "", "3ms", kIconBlueDiamond, kIconNone), true);
  std::vector<ShownRow> rows = ShownRows(W());
  ASSERT_EQ(rows.size(), 5u);
  // The four filler rows have empty texts but already show the blue diamond, with no host picture.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[static_cast<size_t>(k)], (ShownRow{"", "", "", "", kIconBlueDiamond, kIconNone}));
  EXPECT_EQ(rows[4], (ShownRow{"5", "198.18.4.2", "", "3ms", kIconBlueDiamond, kIconNone}));
  EXPECT_EQ(W().ListView->currentItem(), W().ListView->topLevelItem(4));

  // A name does not move the selection; "unknown" in any case gets the red cross.
  W().RowChanged(2, Row("2", "198.18.1.2", "", "1ms", kIconBlueDiamond, kIconNone), true);
  // Both updates below pass false, so the current item stays on row index 1, which the true update
  // just before made current.
  W().RowChanged(2, Row("2", "198.18.1.2", "UnKnown", "1ms", kIconGreenDiamond, kIconRedCross), false);
  W().RowChanged(5, Row("5", "198.18.4.2", "target.lab.test", "3ms", kIconGreenDiamond, kIconGreenTick), false);
  rows = ShownRows(W());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], (ShownRow{"2", "198.18.1.2", "UnKnown", "1ms", kIconGreenDiamond, kIconRedCross}));
  EXPECT_EQ(rows[4], (ShownRow{"5", "198.18.4.2", "target.lab.test", "3ms", kIconGreenDiamond, kIconGreenTick}));
  EXPECT_EQ(rows[0].ip, "");
  EXPECT_EQ(W().ListView->currentItem(), W().ListView->topLevelItem(1));
  EXPECT_TRUE(W().ListView->topLevelItem(1)->isSelected());
  // Filler rows get the same right alignment in the hop column as real rows.
  EXPECT_TRUE(W().ListView->topLevelItem(0)->textAlignment(TFormTraceRoute::kColHop) & Qt::AlignRight);

  // Hops are 1-based: hop 3 is top-level index 2. EnsureHopItem returns the existing row and adds
  // none, so the count stays 5.
  EXPECT_EQ(W().EnsureHopItem(3), W().ListView->topLevelItem(2));
  EXPECT_EQ(W().ListView->topLevelItemCount(), 5);
}

// The form's IP column fits a dotted address; an IPv6 one widens it to show the whole address,
// and IPv4 rows leave the form's width alone.
TEST_F(TraceWindow, TheAddressColumnWidensToAWholeIPv6AddressOnly) {
  W().show();
  const int formWidth = W().ListView->columnWidth(TFormTraceRoute::kColIP);
  // A dotted address of maximum length leaves the width from the form unchanged.
  W().RowChanged(1, Row("1", "198.18.255.255", "", "1ms", kIconBlueDiamond, kIconNone), false);
  EXPECT_EQ(W().ListView->columnWidth(TFormTraceRoute::kColIP), formWidth);

  const QString longest = "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff";
  W().RowChanged(2, Row("2", longest.toStdString(), "", "1ms", kIconBlueDiamond, kIconNone), false);
  const int widened = W().ListView->columnWidth(TFormTraceRoute::kColIP);
  // The new width is greater than the text's advance, which leaves room beyond the bare text.
  EXPECT_GT(widened, W().ListView->fontMetrics().horizontalAdvance(longest));
  // What the view draws in the cell is the whole text, not one cut with an ellipsis.
  const QModelIndex cell = W().ListView->model()->index(1, TFormTraceRoute::kColIP);
  EXPECT_GE(W().ListView->visualRect(cell).width(), W().ListView->fontMetrics().horizontalAdvance(longest));

  // A shorter IPv6 address never narrows it again.
  W().RowChanged(3, Row("3", "2001:2::1", "", "1ms", kIconBlueDiamond, kIconNone), false);
  // The width only grows: a shorter address afterwards keeps the widened value.
  EXPECT_EQ(W().ListView->columnWidth(TFormTraceRoute::kColIP), widened);
}

TEST_F(TraceWindow, TheLogShowsOnlyErrorsAndTraceStartAndEnd) {
  // Of six types, only lines of types 3 and 4 are kept. Status panel 0 shows the last kept line,
  // and the list's current row moves to it, index 2 after the welcome line.
  for (int type : {0, 1, 2, 3, 4, 5}) W().LogLine({type, "line of type " + std::to_string(type)});
  EXPECT_EQ(LogLines(W()), QStringList({"Welcome to Zentiq TraceRoute", "line of type 3", "line of type 4"}));
  EXPECT_EQ(StatusText(W(), 0), "line of type 4");
  EXPECT_EQ(W().ListBox->currentRow(), 2);
}

TEST_F(TraceWindow, AFinishedTraceLogsItsEndShowsDoneAndReturnsToIdle) {
  W().SetTracing(true);
  // A tick first puts a marker in panel 1, so "Done" proves that Finished replaces it.
  W().TimerTimer();
  W().Finished(3, 0);
  EXPECT_EQ(LogLines(W()).back(), "Trace Completed");
  EXPECT_EQ(StatusText(W(), 0), "Trace Completed");
  EXPECT_EQ(StatusText(W(), 1), "Done");
  EXPECT_TRUE(IsIdle(W()));
}

TEST_F(TraceWindow, TheMarkerSweepsInAndOutEveryTwentyEightTicks) {
  for (uint32_t tick = 1; tick <= 60; ++tick) {
    W().TimerTimer();
    // Example: tick 1 gives r 1 and 13 blanks; tick 14 gives none; tick 27 gives 13; tick 28 gives
    // r 0 and 14 blanks, so one full sweep takes 28 ticks.
    const int r = static_cast<int>(tick % 28);
    const int blanks = r < 14 ? 14 - r : r - 14;
    ASSERT_EQ(StatusText(W(), 1), QString(blanks, ' ') + "#") << tick;
  }
  // Manual TimerTimer calls are counted just like timer-driven ones.
  EXPECT_EQ(W().TimerTicks(), 60u);
  // The timer drives it while tracing.
  W().SetTracing(true);
  // At a 50 ms interval, three more ticks take about 150 ms. The 3000 ms limit leaves room for a
  // slow machine.
  EXPECT_TRUE(WaitUntil([&] { return W().TimerTicks() >= 63; }, 3000));
  W().SetTracing(false);
}

TEST_F(TraceWindow, FileMenuOffersClearResultsOnlyWhenIdleWithRows) {
  // MIFileClick recomputes whether Clear Results is enabled: it needs at least one row and no
  // trace running. The other File items stay enabled throughout.
  W().MIFileClick();
  EXPECT_FALSE(W().MIClearResults->isEnabled());
  W().RowChanged(1, Row("1", "198.18.0.2", "", "1ms", kIconBlueDiamond, kIconNone), true);
  W().MIFileClick();
  EXPECT_TRUE(W().MIClearResults->isEnabled());
  W().SetTracing(true);
  W().MIFileClick();
  EXPECT_FALSE(W().MIClearResults->isEnabled());
  for (QAction* item : {W().MIOpen, W().MISave, W().MISaveAs, W().MIExit}) EXPECT_TRUE(item->isEnabled());
  W().SetTracing(false);
  // Opening the menu runs the same check.
  W().ListView->clear();
  // Emitting aboutToShow directly shows that opening the menu runs the same check, now with an
  // empty table.
  emit W().MIFile->aboutToShow();
  EXPECT_FALSE(W().MIClearResults->isEnabled());
}

TEST_F(TraceWindow, ClearResultsEmptiesTableAndLogButNotTheStatusBarAndNewDoesNothingWhileTracing) {
  W().RowChanged(2, Row("2", "198.18.1.2", "", "1ms", kIconBlueDiamond, kIconNone), true);
  W().LogLine({3, "Time out!"});
  W().SetTracing(true);
  // While tracing, Clear Results does nothing: the table still holds filler row 1 and hop 2, and
  // the log still holds the welcome line and "Time out!".
  W().TBNew->trigger();
  EXPECT_EQ(W().ListView->topLevelItemCount(), 2);
  EXPECT_EQ(W().ListBox->count(), 2);
  W().SetTracing(false);
  W().TBNew->trigger();
  EXPECT_EQ(W().ListView->topLevelItemCount(), 0);
  EXPECT_EQ(W().ListBox->count(), 0);
  // Clearing leaves status panel 0 on the last message and also empties the session's results
  // table.
  EXPECT_EQ(StatusText(W(), 0), "Time out!");
  EXPECT_TRUE(W().Session().Table().Rows().empty());
}

TEST_F(TraceWindow, AnAddressWithoutHostIsReportedAndTheFieldKeepsWhatWasTyped) {
  W().show();
  // After the refused trace the log holds only the DNS line, so starting a trace clears the log,
  // including this line and the welcome line, and logs the server before the host is rejected.
  W().LogLine({4, "an earlier trace"});
  for (bool byEnter : {false, true}) {
    SCOPED_TRACE(byEnter ? "Enter" : "button");
    W().EditURL->setText("/word");
    // AnswerNextMessageBox records the caption, text, icon and buttons of the next message box and
    // answers it with Ok, so the test does not block.
    SeenMessageBox seen;
    AnswerNextMessageBox(QMessageBox::Ok, seen);
    if (byEnter)
      QTest::keyClick(W().EditURL, Qt::Key_Return);
    else
      QTest::mouseClick(W().ButtonTrace, Qt::LeftButton);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "Zentiq TraceRoute");
    // The message ends with a full stop, as ErrorReportText produces for text ending in a letter
    // (first ErrorReport case).
    EXPECT_EQ(seen.text, "Host field is empty.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(W().EditURL->text(), "/word");
    EXPECT_EQ(LogLines(W()), QStringList({"Primary DNS: 198.18.0.53"}));
    EXPECT_TRUE(IsIdle(W()));
    EXPECT_FALSE(W().Session().Tracing());
  }
}

// Typed texts that are no host end in a message, never in a trace of what the splitter kept of them.
TEST_F(TraceWindow, ABrokenIPv6AddressOrAZoneIdIsReportedAndNothingIsTraced) {
  W().show();
  const std::pair<const char*, const char*> cases[] = {
      {"2001:db8::g", "Not a valid IPv6 address: 2001:db8::g."},
      {"fe80::1%eth0", "IPv6 zone ids (\"%\" and an interface) are not supported: fe80::1%eth0."},
  };
  // Each case pairs the typed text with its exact message. The field keeps the text, the window
  // returns to idle and the table stays empty.
  for (auto [typed, message] : cases) {
    W().EditURL->setText(typed);
    SeenMessageBox seen;
    AnswerNextMessageBox(QMessageBox::Ok, seen);
    QTest::keyClick(W().EditURL, Qt::Key_Return);
    EXPECT_TRUE(seen.shown) << typed;
    EXPECT_EQ(seen.text, message);
    EXPECT_EQ(W().EditURL->text(), typed);
    EXPECT_TRUE(IsIdle(W()));
    EXPECT_FALSE(W().Session().Tracing());
    EXPECT_EQ(W().ListView->topLevelItemCount(), 0);
  }
}

TEST_F(TraceWindow, EnterIsSwallowedOtherKeysReachTheField) {
  W().show();
  W().EditURL->setText("/word");
  SeenMessageBox seen;
  AnswerNextMessageBox(QMessageBox::Ok, seen);
  // The keypad Enter key starts the same check as Return but is not typed into the field. The "x"
  // that follows does reach the field.
  QTest::keyClick(W().EditURL, Qt::Key_Enter);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(W().EditURL->text(), "/word");
  QTest::keyClicks(W().EditURL, "x");
  EXPECT_EQ(W().EditURL->text(), "/wordx");
}

TEST(ErrorReport, AppendsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
  struct Case {
    std::string message, shown;
  };
  // The full stop is compared by character value: space, "-" and "," sort before it and get
  // nothing; "?" and "/" sort after it and get one; a final "." is equal and gets nothing; empty
  // text stays empty; and a byte above 127 counts as sorting after it.
  const Case cases[] = {
      {"Host field is empty", "Host field is empty."},
      {"I/O error 5", "I/O error 5."},
      {"Done.", "Done."},
      {"Trailing blank ", "Trailing blank "},
      {"Question?", "Question?."},  // "?" sorts after "."
      {"Dash -", "Dash -"},          // "-" sorts before "."
      {"Slash/", "Slash/."},         // "/" directly after "."
      {"Comma,", "Comma,"},
      {"", ""},
      {"Accent \xE9", "Accent \xE9."},  // 8-bit letters sort after it too
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorReportText(c.message), c.shown) << c.message;
}
