// The main window's desktop habits, offscreen over a scripted network: every shortcut reaches its
// command, Copy puts the selected rows on the clipboard, the hop menu acts on the row it was opened
// on, Enter on a hop asks for whois, and the address field offers the targets traced before.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "tests/support/scripted_network.h"
#include "tests/temp_folder.h"
#include "trace_window_support.h"
#include "ui/address_history.h"
#include "ui/trace_window.h"

using namespace uitest;

namespace {

// Builds a scripted route of `distance` hops; `hanging` holds the hop numbers that stay silent
// until the trace is cancelled, as hop 2 does in the tests that need a trace to keep running.
test::ScriptedRoute Route(int distance, std::set<int> hanging = {}) {
  test::ScriptedRoute route;
  route.distance = distance;
  route.hanging = std::move(hanging);
  return route;
}

class TraceWindowHabits : public testing::Test {
protected:
  // Runs before every test: TestApp comes first so an application object exists before any widget
  // is made, and the DNS server is set before the window opens because the F5 case expects the log
  // to start with it.
  void SetUp() override {
    TestApp();
    // Qt's file dialog keeps its last folder in the config folder: the test's own, not the user's.
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    PrimaryDnsServer = "198.18.0.53";
    Open(Route(3));
  }
  // Replaces the network and the window; assigning `window_` destroys the previous window. An
  // ASSERT failing in this helper ends only the helper, so the calling test carries on.
  void Open(const test::ScriptedRoute& route) {
    network_ = std::make_shared<test::ScriptedNetwork>(route);
    window_ = std::make_unique<TFormTraceRoute>(nullptr, network_);
    window_->show();
    window_->activateWindow();
    // Key events are typed at the focus widget, so the window has to be active first or the keys
    // never reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  TFormTraceRoute& W() { return *window_; }

  // Three hops: a named router, one without a name, the target.
  void ShowRows() {
    // RowChanged takes a 1-based hop number and fills top-level item hop - 1, so hop 1 becomes
    // item 0. The RowPoint and SelectedRowNumbers indices below count from 0.
    W().RowChanged(1, {"1", "198.18.1.1", "r1.lab", "1ms", kIconGreenDiamond, kIconGreenTick}, true);
    W().RowChanged(2, {"2", "198.18.1.2", "unknown", "2ms", kIconGreenDiamond, kIconRedCross}, true);
    W().RowChanged(3, {"3", "198.18.9.9", "target.lab", "3ms", kIconGreenDiamond, kIconGreenTick}, true);
  }
  // Gives the centre of item `row` in viewport coordinates, which is what mouse events on the
  // viewport expect; RowPoint(1) is hop 2.
  QPoint RowPoint(int row) { return W().ListView->visualItemRect(W().ListView->topLevelItem(row)).center(); }
  // Keys as a user types them to whatever has the focus.
  void Type(const QKeySequence& keys) {
    // Typing at the focus widget lets Qt's shortcut map choose the receiver, as it would for a
    // user. That is why the tests move the focus between the table, the address field and the log.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keySequence(focus, keys);
  }
  // Gives the 0-based indices of the selected items in top-to-bottom order, so the expected lists
  // are written in that order.
  QList<int> SelectedRowNumbers() {
    QList<int> rows;
    for (int i = 0; i < W().ListView->topLevelItemCount(); ++i)
      if (W().ListView->topLevelItem(i)->isSelected()) rows << i;
    return rows;
  }

  // Members are destroyed in reverse order, so the window and the network go before the config
  // folder that the file dialog may have written to.
  TempFolder config_;
  std::shared_ptr<test::ScriptedNetwork> network_;
  std::unique_ptr<TFormTraceRoute> window_;
};

// The object name of the next modal dialog, which is then closed.
std::shared_ptr<QString> NameOfNextModal() {
  // Shared so that the callback, which runs later while the dialog is modal, can fill the name
  // after this function has returned. If no modal opens, the name stays empty and the comparison
  // fails.
  auto name = std::make_shared<QString>();
  OnNextModal([name](QWidget* modal) {
    *name = modal->objectName();
    modal->close();
  });
  return name;
}

// The tab-separated column captions, ending in a newline; every copy of rows starts with it, and
// the icons are never part of the copied text.
const QString kRowsHeader = "Hop\tIP\tHost\tTime\n";

}  // namespace

TEST_F(TraceWindowHabits, TheMenusShowThePlatformsStandardShortcuts) {
  // The platform's keys; Save As and Exit have the GNOME and KDE keys where the platform's
  // scheme has none (as offscreen).
  const struct {
    QAction* item;
    QKeySequence::StandardKey keys;
    QKeySequence otherwise;
  } items[] = {{W().MIClearResults, QKeySequence::New, {}},
               {W().MIOpen, QKeySequence::Open, {}},
               {W().MISave, QKeySequence::Save, {}},
               {W().MISaveAs, QKeySequence::SaveAs, QKeySequence("Ctrl+Shift+S")},
               {W().MIExit, QKeySequence::Quit, QKeySequence("Ctrl+Q")},
               {W().MIAbout, QKeySequence::HelpContents, {}},
               {W().MICopy, QKeySequence::Copy, {}}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.item->text().toStdString());
    EXPECT_FALSE(item.item->shortcut().isEmpty());
    // When the platform has no binding for the key, the item must carry exactly its fallback.
    // Items whose fallback is {} depend on the platform having a binding, because the isEmpty
    // check above fails otherwise.
    const QList<QKeySequence> platform = QKeySequence::keyBindings(item.keys);
    EXPECT_EQ(item.item->shortcuts(), platform.isEmpty() ? QList<QKeySequence>{item.otherwise} : platform);
  }
  // These literal keys pin down the values this offscreen platform gives, on top of the comparison
  // with the platform list above.
  EXPECT_EQ(W().MIOpen->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(W().MISave->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(W().MIExit->shortcut(), QKeySequence("Ctrl+Q"));
  // The captions themselves stay as designed; the menu shows the keys beside them.
  EXPECT_EQ(W().MIOpen->text(), "&Open...");
  EXPECT_EQ(W().MIExit->text(), "E&xit");
}

TEST_F(TraceWindowHabits, EveryShortcutReachesItsCommand) {
  TempFolder folder;
  const QString before = QDir::currentPath();
  // Save writes into the current directory, so the test moves there for the Save case and restores
  // the old directory at the end.
  QDir::setCurrent(QString::fromStdString(folder.Path()));
  struct Case {
    const char* what;
    QKeySequence keys;
    std::function<bool(TFormTraceRoute&)> reached;
    const char* modal = nullptr;  // the dialog the command opens
  };
  // Each case either checks a lambda after the keys are typed, or names the modal dialog the
  // command must open, or both.
  const Case cases[] = {
      {"Clear Results", QKeySequence::New, [](TFormTraceRoute& w) {
         return w.ListView->topLevelItemCount() == 0 && w.ListBox->count() == 0; }},
      {"Open", QKeySequence::Open, nullptr, "OpenDialog"},
      {"Save", QKeySequence::Save, [&folder](TFormTraceRoute&) {
         // The file is named from the host in the address field without the scheme and slashes,
         // followed by ".trace.txt".
         return std::filesystem::exists(folder / "198.18.9.9.trace.txt"); }},
      {"Save As", W().MISaveAs->shortcut(), nullptr, "SaveDialog1"},
      {"About", QKeySequence::HelpContents, nullptr, "FormAboutBox"},
      {"Exit", QKeySequence("Ctrl+Q"), [](TFormTraceRoute& w) { return !w.isVisible(); }},
      {"Trace again", QKeySequence(Qt::Key_F5), [](TFormTraceRoute& w) {
         // F5 starts a new trace of the three scripted hops. Its log has to begin with the DNS
         // line, so the old log is gone by the time the new trace starts.
         return WaitUntil([&] { return !w.Tracing() && ShownRows(w).size() == 3; }) &&
                LogLines(w).front() == "Primary DNS: 198.18.0.53"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh window, because Exit hides the window and Clear Results empties it.
    Open(Route(3));
    W().SetAddressText("http://198.18.9.9/");
    ShowRows();
    W().ListView->setFocus();
    // The watcher is set up before the keys are typed, because a modal dialog runs its own event
    // loop inside Type and would otherwise never be seen.
    std::shared_ptr<QString> modal = c.modal ? NameOfNextModal() : nullptr;
    Type(c.keys);
    if (c.modal) EXPECT_EQ(*modal, c.modal);
    if (c.reached) EXPECT_TRUE(c.reached(W()));
  }
  QDir::setCurrent(before);
}

TEST_F(TraceWindowHabits, ClearResultsByItsShortcutWaitsForTheTraceToEnd) {
  // With hop 2 silent the trace stays on, so Ctrl+N arrives while a trace is running.
  Open(Route(3, {2}));  // hop 2 never answers until cancelled: the trace stays on
  W().SetAddressText("target.lab");
  W().EditURL->setFocus();
  Type(QKeySequence(Qt::Key_F5));
  ASSERT_TRUE(WaitUntil([&] { return W().Session().Running() && W().ListView->topLevelItemCount() >= 1; }));
  // Clear Results is refused during a trace: the rows stay and the trace goes on. StopTraceClick
  // then ends it before the window is torn down.
  Type(QKeySequence::New);
  EXPECT_GE(W().ListView->topLevelItemCount(), 1);
  EXPECT_TRUE(W().Tracing());
  W().StopTraceClick();
}

TEST_F(TraceWindowHabits, EscapeStopsARunningTraceWhichEndsAsAnyTraceEnds) {
  Open(Route(3, {2}));
  W().SetAddressText("target.lab");
  W().ListView->setFocus();
  // The log holds only its opening line, so Escape added nothing.
  Type(QKeySequence(Qt::Key_Escape));  // nothing runs: nothing to stop, nothing logged
  EXPECT_EQ(LogLines(W()), QStringList({"Welcome to Zentiq TraceRoute"}));
  Type(QKeySequence(Qt::Key_F5));
  ASSERT_TRUE(WaitUntil([&] { return W().Session().Running(); }));
  Type(QKeySequence(Qt::Key_Escape));
  // Escape cancels the silent hop. The trace then ends through the same path as a completed one:
  // finish status 1, "Trace Completed" and "Done".
  ASSERT_TRUE(WaitUntil([&] { return !W().Tracing(); }, 3000));
  EXPECT_EQ(W().Session().FinishStatus(), 1);
  EXPECT_EQ(LogLines(W()).back(), "Trace Completed");
  EXPECT_EQ(StatusText(W(), 1), "Done");
  EXPECT_TRUE(IsIdle(W()));
}

TEST_F(TraceWindowHabits, CopyPutsTheSelectedRowsOnTheClipboardWithAHeaderLine) {
  ShowRows();
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(0));
  // Ctrl+click adds hop 3 to hop 1 without dropping it, giving the selection {0, 2}.
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, Qt::ControlModifier, RowPoint(2));
  ASSERT_EQ(SelectedRowNumbers(), QList<int>({0, 2}));
  W().ListView->setFocus();
  QApplication::clipboard()->clear();
  Type(QKeySequence::Copy);
  const QString rows = kRowsHeader + "1\t198.18.1.1\tr1.lab\t1ms\n3\t198.18.9.9\ttarget.lab\t3ms\n";
  EXPECT_EQ(QApplication::clipboard()->text(), rows);
  // Edit > Copy does the same; with no row selected the menu offers no Copy.
  QApplication::clipboard()->clear();
  W().MICopy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), rows);
  W().ListView->clearSelection();
  // The Copy item follows the selection directly, without the Edit menu being opened.
  EXPECT_FALSE(W().MICopy->isEnabled());
  // Selecting again is enough for the keys, menu opened or not.
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(1));
  EXPECT_TRUE(W().MICopy->isEnabled());
  Type(QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), kRowsHeader + "2\t198.18.1.2\tunknown\t2ms\n");

  // Elsewhere Ctrl+C is the control's own: the address field copies its selected text, the log
  // its current line.
  W().SetAddressText("http://198.18.9.9/");
  W().EditURL->setFocus();
  W().EditURL->setSelection(7, 10);
  Type(QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "198.18.9.9");
  W().ListBox->setFocus();
  Type(QKeySequence::Copy);
  // No trace has run yet, so the log's current line is its only line, the welcome line.
  EXPECT_EQ(QApplication::clipboard()->text(), "Welcome to Zentiq TraceRoute");
}

TEST_F(TraceWindowHabits, AClickStillSelectsOneRowAndADoubleClickOrEnterAsksWhoisForIt) {
  ShowRows();
  QSignalSpy asked(&W(), &TFormTraceRoute::WhoIsRequested);
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(0));
  // Shift+click selects the range from the anchor, so rows 0 to 2 are selected; the plain click
  // that follows collapses the selection to one row.
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(2));
  ASSERT_EQ(SelectedRowNumbers(), QList<int>({0, 1, 2}));
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(1));
  EXPECT_EQ(SelectedRowNumbers(), QList<int>({1}));

  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, Qt::ControlModifier, RowPoint(0));
  // After Ctrl+click on row 0, a plain click on row 2 drops row 0 again, so the double click that
  // follows asks about row 2 alone.
  QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(2));
  QTest::mouseDClick(W().ListView->viewport(), Qt::LeftButton, {}, RowPoint(2));
  EXPECT_EQ(SelectedRowNumbers(), QList<int>({2}));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.takeFirst().at(0).toString(), "198.18.9.9");

  // Return and keypad Enter (which carries KeypadModifier) must both ask once for the current
  // item. takeFirst empties the spy, so each round starts from a count of 0.
  for (auto [enter, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                                  std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
    W().ListView->setCurrentItem(W().ListView->topLevelItem(1));
    QTest::keyClick(W().ListView, enter, modifiers);
    ASSERT_EQ(asked.count(), 1) << enter;
    EXPECT_EQ(asked.takeFirst().at(0).toString(), "198.18.1.2");
  }
}

// Opens the hop menu as `request` does and returns it.
QMenu* OpenHopMenu(TFormTraceRoute& window, QWidget* receiver, QContextMenuEvent::Reason reason, QPoint at) {
  // The event is sent synchronously, but the menu may appear only later, so the helper polls for a
  // visible child menu named HopMenu. It keeps the last one it finds and returns null after 2000
  // ms, as happens where there is no hop.
  QContextMenuEvent request(reason, at, receiver->mapToGlobal(at));
  QApplication::sendEvent(receiver, &request);
  QMenu* menu = nullptr;
  WaitUntil([&] {
    for (QMenu* shown : window.findChildren<QMenu*>("HopMenu"))
      if (shown->isVisible()) menu = shown;
    return menu != nullptr;
  }, 2000);
  return menu;
}

TEST_F(TraceWindowHabits, TheHopMenuActsOnTheRowUnderTheMouseWhateverTheSelection) {
  ShowRows();
  // Row 0 is selected while every menu below is opened on row 1, which shows that the menu uses
  // the clicked row and leaves the selection alone.
  W().ListView->setCurrentItem(W().ListView->topLevelItem(0));  // row 1 selected
  QSignalSpy asked(&W(), &TFormTraceRoute::WhoIsRequested);
  struct Entry {
    char key;  // the entry's accelerator
    QString clipboard;
    QString whois;
  };
  const Entry entries[] = {
      {'a', "198.18.1.2", ""},
      {'h', "unknown", ""},
      {'r', kRowsHeader + "2\t198.18.1.2\tunknown\t2ms\n", ""},
      {'w', "", "198.18.1.2"},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.key);
    QApplication::clipboard()->clear();
    QMenu* menu = OpenHopMenu(W(), W().ListView->viewport(), QContextMenuEvent::Mouse, RowPoint(1));
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* item : menu->actions()) captions << (item->isSeparator() ? "-" : item->text());
    // Whois comes first and a separator comes second; `captions` lists a separator as "-".
    EXPECT_EQ(captions, QStringList({"&Whois", "-", "Copy &address", "Copy &host name", "Copy &row"}));
    QTest::keyClick(menu, entry.key);
    EXPECT_TRUE(WaitUntil([&] { return !menu->isVisible(); }, 2000));
    EXPECT_EQ(QApplication::clipboard()->text(), entry.clipboard);
    if (!entry.whois.isEmpty()) {
      ASSERT_TRUE(WaitUntil([&] { return asked.count() == 1; }, 2000));
      EXPECT_EQ(asked.takeFirst().at(0).toString(), entry.whois);
    }
    EXPECT_EQ(SelectedRowNumbers(), QList<int>({0}));
  }
  // Every whois request was taken inside the loop, so none is left over.
  EXPECT_EQ(asked.count(), 0);
  // Below the last row there is no hop, and no menu.
  const QPoint below(5, W().ListView->viewport()->height() - 5);
  EXPECT_EQ(OpenHopMenu(W(), W().ListView->viewport(), QContextMenuEvent::Mouse, below), nullptr);
}

TEST_F(TraceWindowHabits, TheKeyboardOpensTheHopMenuOfTheCurrentRow) {
  ShowRows();
  W().ListView->setCurrentItem(W().ListView->topLevelItem(2));
  W().ListView->setFocus();
  for (bool shiftF10 : {true, false}) {
    SCOPED_TRACE(shiftF10 ? "Shift+F10" : "Menu key");
    QMenu* menu = nullptr;
    if (shiftF10) {
      QTest::keyClick(W().ListView, Qt::Key_F10, Qt::ShiftModifier);
      // Shift+F10 is sent to the tree itself. findChild returns the first HopMenu it finds, and
      // the loop waits until that menu is visible.
      WaitUntil([&] { return (menu = W().findChild<QMenu*>("HopMenu")) && menu->isVisible(); }, 2000);
    } else {
      // What the window system sends for the Menu key.
      menu = OpenHopMenu(W(), W().ListView, QContextMenuEvent::Keyboard, QPoint());
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    // Both rounds act on the current item, row 2, so "Copy address" gives the target's address.
    QTest::keyClick(menu, 'a');
    EXPECT_EQ(QApplication::clipboard()->text(), "198.18.9.9");
    // Processes any pending deferred deletions so that a menu scheduled for deletion in the first
    // round is gone before the second round looks for HopMenu.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(TraceWindowHabits, TheHopMenuOffersNothingItCannotDo) {
  W().EnsureHopItem(1);  // a hop that never answered
  QMenu* menu = OpenHopMenu(W(), W().ListView->viewport(), QContextMenuEvent::Mouse, RowPoint(0));
  ASSERT_NE(menu, nullptr);
  QStringList enabled;
  for (QAction* item : menu->actions())
    if (item->isEnabled() && !item->isSeparator()) enabled << item->objectName();
  // A blank hop has no address, name or whois, so Copy row is the only item still enabled.
  EXPECT_EQ(enabled, QStringList({"HopCopyRow"}));
  menu->close();

  // While the trace runs, whois is refused as the double-click refuses it.
  Open(Route(3, {2}));
  W().SetAddressText("target.lab");
  W().ButtonTraceClick();
  ASSERT_TRUE(WaitUntil([&] { return W().Session().Running() && W().ListView->topLevelItemCount() >= 1; }));
  menu = OpenHopMenu(W(), W().ListView->viewport(), QContextMenuEvent::Mouse, RowPoint(0));
  ASSERT_NE(menu, nullptr);
  // Only whois depends on the trace being idle; copying stays available while the trace runs.
  EXPECT_FALSE(menu->findChild<QAction*>("HopWhois")->isEnabled());
  EXPECT_TRUE(menu->findChild<QAction*>("HopCopyAddress")->isEnabled());
  menu->close();
  W().StopTraceClick();
}

TEST(AddressHistory, KeepsTwentyTargetsMostRecentFirstEachOnce) {
  TestApp();
  QLineEdit field;
  TAddressHistory history(&field);
  // Adds 22 targets; only the newest 20 (numbers 22 down to 3) stay, newest first.
  for (int k = 1; k <= 22; ++k) history.Add(QString("http://198.18.0.%1/").arg(k));
  QStringList expected;
  for (int k = 22; k >= 3; --k) expected << QString("http://198.18.0.%1/").arg(k);
  EXPECT_EQ(history.Targets(), expected);
  history.Add("http://198.18.0.10/");  // again: to the front, not twice
  // The size stays at 20 and the re-added target stays in front, so the blank entry was ignored
  // rather than added.
  history.Add("  ");
  EXPECT_EQ(history.Targets().size(), 20);
  EXPECT_EQ(history.Targets().front(), "http://198.18.0.10/");
  EXPECT_EQ(history.Targets().count("http://198.18.0.10/"), 1);
  // Empty entries are dropped and only the first "a" is kept.
  history.SetTargets({"a", "", "b", "a"});
  EXPECT_EQ(history.Targets(), QStringList({"a", "b"}));
}

TEST_F(TraceWindowHabits, TheAddressFieldOffersTheTargetsTracedBeforeAndEditClearsThem) {
  for (const char* target : {"target.lab", "198.18.1.1", "http://target.lab/"}) {
    W().SetAddressText(target);
    W().ButtonTraceClick();
    ASSERT_TRUE(WaitUntil([&] { return !W().Tracing(); }));
  }
  EXPECT_EQ(W().History->Targets(), QStringList({"http://target.lab/", "http://198.18.1.1/"}));

  // Down in the field lists them all; typing narrows them to those containing the text.
  W().EditURL->clear();
  W().EditURL->setFocus();
  // Down in an empty field opens the completer on every entry.
  QTest::keyClick(W().EditURL, Qt::Key_Down);
  QCompleter* completer = W().EditURL->completer();
  ASSERT_TRUE(WaitUntil([&] { return completer->popup()->isVisible(); }, 2000));
  EXPECT_EQ(completer->completionCount(), 2);
  QTest::keyClick(completer->popup(), Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([&] { return !completer->popup()->isVisible(); }, 2000));
  // Typing upper case still matches, so the match ignores case and looks for the text anywhere in
  // an entry.
  QTest::keyClicks(W().EditURL, "TARGET");
  ASSERT_TRUE(WaitUntil([&] { return completer->popup()->isVisible(); }, 2000));
  EXPECT_EQ(completer->completionCount(), 1);
  EXPECT_EQ(completer->currentCompletion(), "http://target.lab/");
  // Picking it fills the field, which stays editable; Enter then traces it.
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  EXPECT_EQ(W().EditURL->text(), "http://target.lab/");
  // Picking an entry only fills the field; no trace starts.
  EXPECT_FALSE(W().Tracing());

  // Emitted by hand because Clear History updates its enabled state only when the Edit menu is
  // about to show, and the test never opens that menu.
  emit W().MIEdit->aboutToShow();
  ASSERT_TRUE(W().MIClearHistory->isEnabled());
  W().MIClearHistory->trigger();
  EXPECT_TRUE(W().History->Targets().isEmpty());
  emit W().MIEdit->aboutToShow();
  EXPECT_FALSE(W().MIClearHistory->isEnabled());
}
