// The timeline page on its own: how a hop's kept results become columns, and what the widget
// paints of them (real widgets, offscreen), from figures made here.

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "engine/hop_stats.h"
#include "qt_app_support.h"
#include "ui/timeline_columns.h"
#include "ui/timeline_view.h"

namespace {

// A hop's figures from a script: per cycle (from 1) a round trip in ms, or a negative value for
// a lost probe.
THopStats Hop(const std::vector<double>& roundTrips, const std::string& address = "198.18.1.2",
              size_t history = THopStats::kDefaultHistory) {
  // `history` caps how many cycles' results the stats keep. Each cycle first counts a sent probe,
  // then records its loss or reply under that cycle's number.
  THopStats stats(history);
  uint64_t cycle = 0;
  for (double ms : roundTrips) {
    ++cycle;
    stats.ProbeSent();
    if (ms < 0)
      stats.ProbeLost(cycle);
    else
      stats.ReplyArrived(cycle, ms, address);
  }
  return stats;
}

// first and last are the inclusive cycle range passed to TimelineColumns. `expected` holds columns
// as probes, lost, fastest, median, slowest.
struct ColumnCase {
  const char* name;
  std::vector<double> roundTrips;
  uint64_t first, last;
  int maxColumns;
  std::vector<TTimelineColumn> expected;
};

}  // namespace

// Lets a failed comparison print each column's figures instead of raw bytes.
void PrintTo(const TTimelineColumn& c, std::ostream* out) {
  *out << "{" << c.Probes << " probes, " << c.Lost << " lost, " << c.FastestMs << "/" << c.MedianMs << "/"
       << c.SlowestMs << "}";
}

// In the "two per column" case, five cycles in three columns split 2, 2, 1. The first column holds
// 4 and 2 ms and is expected as fastest 2, median 4, slowest 4. The second holds a loss and 9 ms,
// so it is one lost of two, with 9 for all three times.
TEST(TimelineColumns, OneColumnPerCycleWhileTheyFitElseSeveralWithTheirMedianSpreadAndLoss) {
  const std::vector<ColumnCase> cases = {
      {"one per cycle", {5, -1, 7}, 1, 3, 10, {{1, 0, 5, 5, 5}, {1, 1, 0, 0, 0}, {1, 0, 7, 7, 7}}},
      {"exactly as many columns as cycles", {1, 2}, 1, 2, 2, {{1, 0, 1, 1, 1}, {1, 0, 2, 2, 2}}},
      {"two per column, the odd one last", {4, 2, -1, 9, 3}, 1, 5, 3,
       {{2, 0, 2, 4, 4}, {2, 1, 9, 9, 9}, {1, 0, 3, 3, 3}}},
      {"three per column: the median is the middle one", {30, 10, 20}, 1, 3, 1, {{3, 0, 10, 20, 30}}},
      {"every probe lost", {-1, -1}, 1, 2, 1, {{2, 2, 0, 0, 0}}},
      {"a range with no results is empty columns", {5}, 1, 3, 3, {{1, 0, 5, 5, 5}, {}, {}}},
      {"results before the range are left out", {1, 2, 3, 4}, 3, 4, 5, {{1, 0, 3, 3, 3}, {1, 0, 4, 4, 4}}},
      {"a width below one column is one column", {1, 2}, 1, 2, 0, {{2, 0, 1, 2, 2}}},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const THopStats hop = Hop(c.roundTrips);
    EXPECT_EQ(TimelineColumns(hop.History(), c.first, c.last, c.maxColumns), c.expected);
  }
}

TEST(TimelineColumns, AFullHistoryOfALongRunFitsTheWidth) {
  std::vector<double> trips;
  // Index i is cycle i+1, and every tenth cycle is lost. A history of 3600 keeps cycles 6401 to
  // 10000, and the lost ones among them (i = 6400, 6410, … 9990) number 360.
  for (int i = 0; i < 10000; ++i) trips.push_back(i % 10 == 0 ? -1 : 1 + i % 7);
  const THopStats hop = Hop(trips, "198.18.1.2", 3600);
  ASSERT_EQ(hop.History().Size(), 3600u);
  const std::vector<TTimelineColumn> columns = TimelineColumns(hop.History(), 10000 - 3599, 10000, 500);
  EXPECT_LE(columns.size(), 500u);
  int probes = 0, lost = 0;
  for (const TTimelineColumn& column : columns) {
    probes += column.Probes;
    lost += column.Lost;
  }
  EXPECT_EQ(probes, 3600);
  EXPECT_EQ(lost, 360);
}

class TimelineView : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    owned_ = std::make_unique<TTimelineView>();
    owned_->resize(500, 300);
    owned_->show();
  }
  TTimelineView& View() { return *owned_; }
  // How many pixels of the lost-probe red hop `hop`'s strip holds.
  int RedPixels(int hop) {
    // Exact colour comparison, so blended edge pixels are not counted.
    const QImage image = View().grab().toImage();
    const QRect strip = View().StripRect(hop);
    int red = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
      for (int x = strip.left(); x <= strip.right(); ++x)
        if (image.pixelColor(x, y) == TTimelineView::LostColour()) ++red;
    return red;
  }
  std::unique_ptr<TTimelineView> owned_;
};

TEST_F(TimelineView, PaintsEveryLostProbeRedAndNoneWhereAllAnswered) {
  std::vector<THopStats> stats = {Hop({1, 2, 1, 2}), Hop({10, -1, 12, -1}, "198.18.2.2"), Hop({20, 21, 22, 23}, "198.18.3.2")};
  View().ShowStats(&stats);
  // The slowest reply here is hop 3's 23 ms.
  EXPECT_EQ(View().ScaleMs(), 50) << "the shared scale reaches the slowest reply, rounded up";
  for (int hop = 1; hop <= 3; ++hop) ASSERT_EQ(View().Columns(hop).size(), 4u);
  EXPECT_EQ(RedPixels(1), 0);
  EXPECT_EQ(RedPixels(3), 0);
  // Two lost probes, each a 2-pixel bar the strip's height.
  EXPECT_EQ(RedPixels(2), 2 * 2 * View().StripRect(2).height());
}

TEST_F(TimelineView, AClickSelectsAStripAndSaysWhich) {
  std::vector<THopStats> stats = {Hop({1}), Hop({2}), Hop({3})};
  View().ShowStats(&stats);
  QSignalSpy clicked(&View(), &TTimelineView::HopClicked);
  // The signal carries the hop number counting from 1, matching StripRect's argument.
  QTest::mouseClick(&View(), Qt::LeftButton, {}, View().StripRect(2).center());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
  EXPECT_EQ(View().SelectedHop(), 2);
  // Below the last strip there is no hop.
  QTest::mouseClick(&View(), Qt::LeftButton, {}, QPoint(10, View().StripRect(3).bottom() + 40));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(View().SelectedHop(), 2);
}

TEST_F(TimelineView, WithoutFiguresShowsAHintAndNoStrips) {
  const std::vector<THopStats> none;
  // A null list and an empty one must both give the same hint and no strips.
  for (const std::vector<THopStats>* stats : {static_cast<const std::vector<THopStats>*>(nullptr), &none}) {
    View().ShowStats(stats);
    EXPECT_TRUE(View().Columns(1).empty());
    const QImage image = View().grab().toImage();
    const QColor base = View().palette().color(QPalette::Base);
    int text = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // Any pixel differing from the Base colour counts as hint text.
        text += image.pixelColor(x, y) != base;
        red += image.pixelColor(x, y) == TTimelineView::LostColour();
      }
    EXPECT_GT(text, 0) << "the hint is written";
    EXPECT_EQ(red, 0);
  }
}
