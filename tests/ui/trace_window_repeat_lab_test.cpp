// The window's repeat mode over a real lossy route: routers in network namespaces, a real DNS
// server, the real engine, the window offscreen in this process (see window_lab_support.h).
// r2 drops every other time-exceeded message it sends, so hop 2 loses half its probes and every
// other hop none.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "trace_window_support.h"
#include "ui/hop_stats_cells.h"
#include "ui/timeline_view.h"
#include "ui/trace_window.h"
#include "window_lab_support.h"

using namespace uitest;
using nlohmann::json;

namespace {

// The longest the test waits for a single trace or for the first cycles to start.
constexpr int kTraceLimitMs = 20000;
constexpr int kIntervalMs = 1000;  // the session's interval between cycles
constexpr int kLossyHop = 2;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class RepeatWindowLab : public testing::Test {
protected:
  // Builds one lab for the whole suite. When the lab can't run, lab_ stays null and every SetUp
  // skips before its ASSERT_NE is reached.
  static void SetUpTestSuite() {
    if (!lab::Lab::SkipReason().empty()) return;
    lab_ = new lab::Lab(NamedChain(3));
    // Installs a filter on the lossy router's output hook whose counter drops every second
    // time-exceeded message.
    lab_->Nft(lab_->Router(kLossyHop),
              "table ip ztloss {\n"
              "  chain out { type filter hook output priority 0; icmp type time-exceeded numgen inc mod 2 == 0 drop; }\n"
              "}\n");
    dns_ = lab::StartLabDns(*lab_);
  }
  static void TearDownTestSuite() {
    delete lab_;
    lab_ = nullptr;
  }
  void SetUp() override {
    if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_NE(lab_, nullptr);
    TestApp();
    PrimaryDnsServer = dns_;
    // The whole test runs in the lab's client: the cycles' threads start from this thread when
    // the trace ends, and must stay in the lab with the trace's own.
    inside_.emplace(lab_->Client());
    window_ = std::make_unique<TFormTraceRoute>();
    window_->show();
  }
  TFormTraceRoute& W() { return *window_; }

  // trigger toggles the checkable action, so it is called only when the state differs from the one
  // wanted.
  void TurnRepeat(bool on) {
    if (W().MIRepeat->isChecked() != on) W().MIRepeat->trigger();
    ASSERT_EQ(W().MIRepeat->isChecked(), on);
  }
  // Starts a repeating trace of the target from inside the client namespace and waits until
  // hop 1 has been probed `cycles` times.
  void RepeatFor(int cycles) {
    TurnRepeat(true);
    W().EditURL->setText(Q(lab_->TargetAddress()));
    QTest::mouseClick(W().ButtonTrace, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return W().Cycling(); }, kTraceLimitMs));
    // Settled probes: one sent last may still be on its way when the test stops the cycles.
    ASSERT_TRUE(WaitUntil([&] {
      // Counts hop 1 only; the loss falls on hop 2 and does not slow hop 1.
      const THopStats& first = W().Session().Stats().front();
      return first.Received() + first.Lost() >= uint64_t(cycles);
    }, (cycles + 3) * kIntervalMs));
  }
  // Stops the cycles with `stop` and returns how long they took to end (ms), or -1.
  qint64 StopWith(const std::function<void()>& stop) {
    // The clock starts before `stop` runs, so the time measured includes the stop call itself. A
    // result of -1 means the cycles were still running after 5000 ms.
    QElapsedTimer clock;
    clock.start();
    stop();
    if (!WaitUntil([&] { return !W().Cycling(); }, 5000)) return -1;
    return clock.elapsed();
  }
  // `hop` is 1-based, so hop 1 is top-level item 0.
  QString Cell(int hop, int column) { return W().ListView->topLevelItem(hop - 1)->text(column); }

  void TearDown() override {
    // The window and its threads go first, and only then does the test leave the client namespace.
    window_.reset();
    inside_.reset();
  }

  static lab::Lab* lab_;
  static std::string dns_;
  std::optional<InNamespace> inside_;  // outlives the window and its threads
  std::unique_ptr<TFormTraceRoute> window_;
};

lab::Lab* RepeatWindowLab::lab_ = nullptr;
std::string RepeatWindowLab::dns_;

// The red pixels of hop `hop`'s strip on the Timeline page.
int RedPixels(TTimelineView& timeline, int hop) {
  // Renders the widget to an image and counts, inside the strip's rectangle (whose right and
  // bottom edges are included), the pixels that exactly match the lost colour; blended edge pixels
  // are not counted.
  const QImage image = timeline.grab().toImage();
  const QRect strip = timeline.StripRect(hop);
  int red = 0;
  for (int y = strip.top(); y <= strip.bottom(); ++y)
    for (int x = strip.left(); x <= strip.right(); ++x) red += image.pixelColor(x, y) == TTimelineView::LostColour();
  return red;
}

}  // namespace

TEST_F(RepeatWindowLab, ALossyRouteFillsTheColumnsWithTheSessionsFiguresAndStopEndsThemWithinAnInterval) {
  RepeatFor(4);
  EXPECT_EQ(W().ButtonTrace->text(), "Stop");
  EXPECT_TRUE(W().ButtonTrace->isEnabled());
  EXPECT_TRUE(W().EditURL->isEnabled()) << "Enter in the address field still starts a new trace";
  EXPECT_TRUE(StatusText(W(), 2).startsWith("Cycle ")) << StatusText(W(), 2).toStdString();

  const qint64 took = StopWith([&] { QTest::mouseClick(W().ButtonTrace, Qt::LeftButton); });
  ASSERT_GE(took, 0) << "the cycles did not end";
  // Stop must end the cycles before another interval passes, so no further cycle starts.
  EXPECT_LT(took, kIntervalMs);
  EXPECT_EQ(W().ButtonTrace->text(), "Trace");
  EXPECT_TRUE(IsIdle(W()));
  EXPECT_TRUE(StatusText(W(), 2).contains(" cycles in ")) << StatusText(W(), 2).toStdString();

  const std::vector<THopStats>& stats = W().Session().Stats();
  ASSERT_EQ(stats.size(), 4u) << "three routers and the target";
  // Repeat mode adds the statistic columns after the designed ones, which end at kFirstStatColumn.
  ASSERT_EQ(W().ListView->columnCount(), TFormTraceRoute::kFirstStatColumn + kStatColumnCount);
  for (int stat = 0; stat < kStatColumnCount; ++stat)
    EXPECT_EQ(W().ListView->headerItem()->text(TFormTraceRoute::kFirstStatColumn + stat), StatsCaptions()[stat]);
  const QColor warning = LossWarningColour(W().ListView->palette());
  for (int hop = 1; hop <= 4; ++hop) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    const THopStats& hopStats = stats[static_cast<size_t>(hop - 1)];
    EXPECT_GE(hopStats.Sent(), 4u);
    const QStringList expected = StatsCells(hopStats);
    for (int stat = 0; stat < kStatColumnCount; ++stat) {
      const int column = TFormTraceRoute::kFirstStatColumn + stat;
      EXPECT_EQ(Cell(hop, column), expected[stat]);
      EXPECT_TRUE(W().ListView->topLevelItem(hop - 1)->textAlignment(column) & Qt::AlignRight);
    }
    // Only a hop with losses gets a foreground colour on its loss cell; on the others the value is
    // unset and therefore invalid.
    const QVariant lossColour = W().ListView->topLevelItem(hop - 1)->data(TFormTraceRoute::kFirstStatColumn + kStatLoss,
                                                                          Qt::ForegroundRole);
    if (hop == kLossyHop) {
      EXPECT_GT(hopStats.Lost(), 0u);
      EXPECT_EQ(lossColour.value<QColor>(), warning);
    } else {
      EXPECT_EQ(hopStats.Lost(), 0u);
      EXPECT_FALSE(lossColour.isValid());
    }
    // In repeat mode the IP cell shows the address that answered most often.
    EXPECT_EQ(Cell(hop, TFormTraceRoute::kColIP), Q(hopStats.MostFrequent()->Address));
  }
  // The specified cells are still the trace's.
  EXPECT_EQ(Cell(1, TFormTraceRoute::kColHop), "1");
  EXPECT_TRUE(Cell(1, TFormTraceRoute::kColTime).endsWith("ms"));
}

TEST_F(RepeatWindowLab, TheTimelineHasOneMarkPerCycleAndHopWithTheLostOnesRed) {
  RepeatFor(4);
  ASSERT_GE(StopWith([&] { W().StopTraceClick(); }), 0);
  W().PageControl->setCurrentIndex(1);
  // Waits until the Timeline page is visible and wider than 300 pixels, so the strips have been
  // laid out before anything is measured.
  ASSERT_TRUE(WaitUntil([&] { return W().Timeline->isVisible() && W().Timeline->width() > 300; }));
  const std::vector<THopStats>& stats = W().Session().Stats();
  // Hop 1's strip gives the number of cycles, and every other strip has to match it.
  const size_t cycles = W().Timeline->Columns(1).size();
  EXPECT_GE(cycles, 4u);
  for (int hop = 1; hop <= 4; ++hop) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    const THopStats& hopStats = stats[static_cast<size_t>(hop - 1)];
    const std::vector<TTimelineColumn> columns = W().Timeline->Columns(hop);
    ASSERT_EQ(columns.size(), cycles) << "every strip spans the same cycles";
    uint64_t marked = 0, lost = 0;
    for (const TTimelineColumn& column : columns) {
      EXPECT_LE(column.Probes, 1) << "one cycle per column";
      marked += column.Probes;
      lost += column.Lost;
    }
    // Probes cut short by Stop are neither answered nor lost, and have no mark.
    EXPECT_EQ(marked, hopStats.Received() + hopStats.Lost());
    EXPECT_EQ(lost, hopStats.Lost());
    if (hop == kLossyHop)
      EXPECT_GT(RedPixels(*W().Timeline, hop), 0);
    else
      EXPECT_EQ(RedPixels(*W().Timeline, hop), 0);
  }
  // Selecting a row selects its strip, and a click on a strip selects its row.
  W().ListView->setCurrentItem(W().ListView->topLevelItem(2));
  // Table rows are 0-based and timeline hops are 1-based, so row 2 is hop 3; in the other
  // direction, strip 2 selects row 1.
  EXPECT_EQ(W().Timeline->SelectedHop(), 3);
  QTest::mouseClick(W().Timeline, Qt::LeftButton, {}, W().Timeline->StripRect(2).center());
  EXPECT_EQ(W().ListView->indexOfTopLevelItem(W().ListView->currentItem()), 1);
}

TEST_F(RepeatWindowLab, TurningRepeatOffStopsTheCyclesAndRestoresTheDesignedTable) {
  RepeatFor(3);
  ASSERT_GE(StopWith([&] { TurnRepeat(false); }), 0);
  // Turning repeat off removes the statistic columns, leaving the designed six.
  ASSERT_EQ(W().ListView->columnCount(), TFormTraceRoute::kFirstStatColumn);
  const QStringList captions = {"#", "Hop", "IP", "Host", "Time", "AS"};
  for (int column = 0; column < TFormTraceRoute::kFirstStatColumn; ++column)
    EXPECT_EQ(W().ListView->headerItem()->text(column), captions[column]);
  // With the statistics gone, every shown row is the session's result row once more.
  const std::vector<TResultRow>& rows = W().Session().Table().Rows();
  const std::vector<ShownRow> shown = ShownRows(W());
  ASSERT_EQ(shown.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(shown[i].ip, Q(rows[i].IP));
    EXPECT_EQ(shown[i].host, Q(rows[i].Host));
    EXPECT_EQ(shown[i].time, Q(rows[i].Time));
  }
  EXPECT_EQ(W().ButtonTrace->text(), "Trace");
}

TEST_F(RepeatWindowLab, EnterStartsANewTraceEscapeStopsAndClosingMidCycleEndsAtOnce) {
  RepeatFor(2);
  W().EditURL->setFocus();
  QTest::keyClick(W().EditURL, Qt::Key_Return);
  // Enter replaces the cycling run with a fresh trace, and cycling resumes only after that trace
  // ends.
  EXPECT_TRUE(W().Tracing()) << "Enter traced the address again";
  EXPECT_FALSE(W().Cycling());
  ASSERT_TRUE(WaitUntil([&] { return W().Cycling(); }, kTraceLimitMs)) << "and its cycles followed";
  EXPECT_EQ(W().Session().Log().front().Text, "Starting Trace for " + lab_->TargetAddress() + "...");

  // Escape is sent to the table; it must stop the cycles within one interval, like the button
  // does.
  const qint64 took = StopWith([&] { QTest::keyClick(W().ListView, Qt::Key_Escape); });
  ASSERT_GE(took, 0);
  EXPECT_LT(took, kIntervalMs);

  W().EditURL->setFocus();
  QTest::keyClick(W().EditURL, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return W().Cycling(); }, kTraceLimitMs));
  QElapsedTimer clock;
  clock.start();
  // Destroying the window while a cycle runs must end its threads within a second.
  window_.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(RepeatWindowLab, ExportWritesWhatZentiqTracePrints) {
  RepeatFor(2);
  ASSERT_GE(StopWith([&] { W().StopTraceClick(); }), 0);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString jsonName = folder.filePath("route.json");
  const QString csvName = folder.filePath("route.csv");
  // The JSON file is written through the menu with its file dialog answered automatically; the CSV
  // file is written directly by name.
  AcceptNextFileDialog(jsonName);
  W().MIExport->trigger();
  W().ExportTo(csvName);

  auto read = [](const QString& name) {
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll().toStdString();
  };
  const std::string exportedJson = read(jsonName);
  const std::string exportedCsv = read(csvName);
  const std::string program = std::string(ZT_BIN_DIR) + "/zentiq-trace";
  lab::RunOptions cliOptions;
  cliOptions.timeout = std::chrono::seconds(30);
  // The terminal program runs two cycles against the same target inside the client namespace, so
  // its route matches the window's.
  const lab::CommandResult cliJson = lab_->RunInClient({program, "--json", "-c", "2", lab_->TargetAddress()},
                                                       cliOptions);
  const lab::CommandResult cliCsv = lab_->RunInClient({program, "--csv", "-c", "2", lab_->TargetAddress()},
                                                      cliOptions);
  ASSERT_EQ(cliJson.exitStatus, 0) << cliJson.err;
  ASSERT_EQ(cliCsv.exitStatus, 0) << cliCsv.err;

  // The same object: every member the terminal program prints, with the same kind of value,
  // and the same route; the figures are the window's own.
  const json mine = json::parse(exportedJson);
  const json theirs = json::parse(cliJson.out);
  // The exported JSON has to end with a newline.
  ASSERT_EQ(exportedJson.back(), '\n');
  // Compares structure only. Objects need the same keys, arrays are compared by their first
  // elements, and any path containing "log" is not descended into. Scalars must agree on being a
  // string or a number, and a null on either side skips the check.
  std::function<void(const json&, const json&, const std::string&)> sameShape = [&](const json& a, const json& b,
                                                                                    const std::string& at) {
    SCOPED_TRACE(at);
    if (a.is_object()) {
      ASSERT_TRUE(b.is_object());
      std::vector<std::string> keysA, keysB;
      for (auto& [key, value] : a.items()) keysA.push_back(key);
      for (auto& [key, value] : b.items()) keysB.push_back(key);
      ASSERT_EQ(keysA, keysB);
      for (auto& [key, value] : a.items()) sameShape(value, b[key], at + "." + key);
    } else if (a.is_array() && !a.empty() && !b.empty() && at.find("log") == std::string::npos) {
      sameShape(a[0], b[0], at + "[0]");
    } else if (!a.is_null() && !b.is_null()) {
      EXPECT_EQ(a.is_string(), b.is_string());
      EXPECT_EQ(a.is_number(), b.is_number());
    }
  };
  sameShape(mine, theirs, "");
  EXPECT_EQ(mine["target"], lab_->TargetAddress());
  EXPECT_EQ(mine["display"], "http://" + lab_->TargetAddress() + "/");
  EXPECT_EQ(mine["host"], theirs["host"]);
  EXPECT_EQ(mine["dns_server"], theirs["dns_server"]);
  EXPECT_EQ(mine["hops_discovered"], theirs["hops_discovered"]);
  ASSERT_EQ(mine["rows"].size(), theirs["rows"].size());
  const std::vector<THopStats>& stats = W().Session().Stats();
  for (size_t i = 0; i < mine["rows"].size(); ++i) {
    EXPECT_EQ(mine["rows"][i]["ip"], theirs["rows"][i]["ip"]);
    EXPECT_EQ(mine["rows"][i]["host"], theirs["rows"][i]["host"]);
    // Loss differs from run to run, so each hop's sent and lost counts are checked against the
    // window's own session rather than against the terminal program's output.
    EXPECT_EQ(mine["rows"][i]["stats"]["sent"], stats[i].Sent());
    EXPECT_EQ(mine["rows"][i]["stats"]["lost"], stats[i].Lost());
  }
  EXPECT_EQ(mine["cycles"], W().Session().CyclesSent());

  // CSV: the same header and, per hop, the same route.
  auto lines = [](const std::string& text) { return QString::fromStdString(text).split('\n'); };
  const QStringList mineCsv = lines(exportedCsv);
  const QStringList theirCsv = lines(cliCsv.out);
  ASSERT_EQ(mineCsv.size(), theirCsv.size());
  EXPECT_EQ(mineCsv[0], theirCsv[0]);
  // For each line, only the first three comma-separated fields (the route) are compared. The
  // trailing newline gives both lists a final empty entry, and those match.
  for (int i = 1; i < mineCsv.size(); ++i) EXPECT_EQ(mineCsv[i].section(',', 0, 2), theirCsv[i].section(',', 0, 2));
  EXPECT_EQ(mineCsv[kLossyHop].section(',', 5, 5), QString::number(stats[kLossyHop - 1].Sent()));
}

TEST_F(RepeatWindowLab, ClearResultsWhileCyclingEndsTheCyclesAndEmptiesTableTimelineAndStatus) {
  RepeatFor(2);
  ASSERT_TRUE(W().MIClearResults->isEnabled());
  W().MIClearResults->trigger();
  EXPECT_FALSE(W().Cycling());
  EXPECT_EQ(W().ButtonTrace->text(), "Trace");
  // What the stopped cycles still deliver brings nothing back.
  QTest::qWait(kIntervalMs + 500);
  EXPECT_EQ(W().ListView->topLevelItemCount(), 0);
  EXPECT_TRUE(W().Timeline->Columns(1).empty());
  EXPECT_EQ(StatusText(W(), 2), "");
  EXPECT_TRUE(IsIdle(W()));
}
