// The window's repeat commands offscreen, without a route: Trace > Repeat and its button, the
// statistics columns it adds and takes away, and File > Export's refusals. Repeating traces over
// real routes are in trace_window_repeat_lab_test.cpp.

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "support/trace_file.h"
#include "trace_window_support.h"
#include "ui/hop_stats_cells.h"
#include "ui/trace_window.h"

using namespace uitest;

namespace {

// Unlike the main window fixture, this one shows the window and asserts that it is active before
// each test, because the shortcut test sends keyboard input.
class RepeatWindow : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    // Global read by the window code; it is set before the window is built so that code sees the
    // fixed value.
    PrimaryDnsServer = "198.18.0.53";
    window_ = std::make_unique<TFormTraceRoute>();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  TFormTraceRoute& W() { return *window_; }
  std::unique_ptr<TFormTraceRoute> window_;
};

}  // namespace

TEST_F(RepeatWindow, RepeatIsACheckableCommandOffByDefaultInTheTraceMenuAndTheToolBar) {
  EXPECT_EQ(W().MITrace->title(), "&Trace");
  EXPECT_EQ(W().MITrace->actions(), QList<QAction*>({W().MIRepeat}));
  EXPECT_TRUE(W().MIRepeat->isCheckable());
  EXPECT_FALSE(W().MIRepeat->isChecked());
  EXPECT_EQ(W().MIRepeat->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_FALSE(W().MIRepeat->icon().isNull());
  // QToolBar creates a widget for each action. qobject_cast gives null if that widget is not a
  // QToolButton, and the ASSERT then stops the test before it dereferences the pointer.
  auto* button = qobject_cast<QToolButton*>(W().ToolBar1->widgetForAction(W().MIRepeat));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->toolTip().startsWith("Repeat")) << button->toolTip().toStdString();
  EXPECT_FALSE(button->accessibleName().isEmpty());
  EXPECT_EQ(W().MIExport->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
  // With Repeat off, the table ends just before the statistics columns, so kFirstStatColumn is
  // also the column count.
  EXPECT_EQ(W().ListView->columnCount(), TFormTraceRoute::kFirstStatColumn);

  // The shortcut toggles it, and the table's columns with it.
  QTest::keyClick(W().EditURL, Qt::Key_R, Qt::ControlModifier);
  // The key click goes to the address field, yet the window's Ctrl+R shortcut still fires the
  // action. The tool button shares the action's checked state.
  EXPECT_TRUE(W().MIRepeat->isChecked());
  EXPECT_TRUE(button->isChecked());
  // Checking Repeat appends exactly kStatColumnCount columns starting at kFirstStatColumn. Loss is
  // the first of them and Jitter sits at offset kStatJitter.
  ASSERT_EQ(W().ListView->columnCount(), TFormTraceRoute::kFirstStatColumn + kStatColumnCount);
  EXPECT_EQ(W().ListView->headerItem()->text(TFormTraceRoute::kFirstStatColumn), "Loss %");
  EXPECT_EQ(W().ListView->headerItem()->text(TFormTraceRoute::kFirstStatColumn + kStatJitter), "Jitter");
  // A second press unchecks the action and removes the same columns again, and the Trace button
  // keeps its caption.
  QTest::keyClick(W().EditURL, Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(W().MIRepeat->isChecked());
  EXPECT_EQ(W().ListView->columnCount(), TFormTraceRoute::kFirstStatColumn);
  EXPECT_EQ(W().ButtonTrace->text(), "Trace");
}

TEST_F(RepeatWindow, StatisticsColumnsAreWideEnoughForTheirWidestFigures) {
  W().MIRepeat->trigger();
  const QFontMetrics metrics(W().ListView->font());
  // Each statistics column must be strictly wider than both its widest possible figure and its
  // caption, measured in the table's own font.
  for (int stat = 0; stat < kStatColumnCount; ++stat) {
    SCOPED_TRACE(stat);
    const int width = W().ListView->columnWidth(TFormTraceRoute::kFirstStatColumn + stat);
    EXPECT_GT(width, metrics.horizontalAdvance(WidestStatsCell(stat)));
    EXPECT_GT(width, metrics.horizontalAdvance(StatsCaptions()[stat]));
  }
}

TEST_F(RepeatWindow, ExportRefusesANameThatIsNeitherJsonNorCsvAndWritesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // "route.json.bak" is refused, so only the last suffix decides the format. The error text must
  // name both accepted suffixes.
  for (const char* name : {"route.txt", "route", "route.json.bak"}) {
    SCOPED_TRACE(name);
    const QString path = folder.filePath(name);
    try {
      // ADD_FAILURE runs only if ExportTo returns normally instead of throwing.
      W().ExportTo(path);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(".json or .csv"), std::string::npos) << error.what();
    }
    // A refused name must not leave even an empty file behind.
    EXPECT_FALSE(QFile::exists(path));
  }
  // A folder that does not exist: a clear error, no file.
  try {
    // The file name is acceptable but its parent folder does not exist, so the error comes from
    // opening the file.
    W().ExportTo(folder.filePath("missing/route.csv"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot export to"), std::string::npos) << error.what();
  }
}

TEST_F(RepeatWindow, ExportOfAnOpenedResultsFileIsItsTableAsTheTerminalProgramPrintsIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString saved = folder.filePath("saved.txt");
  // The trace file helper takes a std::string path; encodeName gives the path in the local 8-bit
  // file-name encoding.
  WriteTraceFile(QFile::encodeName(saved).toStdString(), "http://198.18.1.2/",
                 {{"1", "198.18.0.2", "r1, \"the\" first", "1ms"}, {"2", "", "", ""}});
  // Answers the file dialog that MIOpenClick opens with the saved path, so the test does not
  // block.
  AcceptNextFileDialog(saved);
  W().MIOpenClick();
  ASSERT_EQ(W().ListView->topLevelItemCount(), 2);
  // No repeating trace ran, yet the CSV still carries all ten statistics fields, left empty.
  W().ExportTo(folder.filePath("route.csv"));
  QFile file(folder.filePath("route.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The host field contains a comma and quotes, so it is wrapped in quotes and each inner quote is
  // doubled. After the four table fields come ten empty fields, which is ten commas after "1ms".
  // Hop 2 has blank texts, so its line is "2" followed by thirteen commas.
  EXPECT_EQ(file.readAll().toStdString(),
            "hop,ip,host,time,loss_percent,sent,received,last_ms,avg_ms,best_ms,worst_ms,stdev_ms,jitter_ms,"
            "worst_jitter_ms\n1,198.18.0.2,\"r1, \"\"the\"\" first\",1ms,,,,,,,,,,\n2,,,,,,,,,,,,,\n");
}
