// The main window tracing real routes: routers in network namespaces, a real DNS server for their
// names, the real engine. The window runs offscreen in this process (see window_lab_support.h).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "trace_window_support.h"
#include "ui/trace_window.h"
#include "window_lab_support.h"

using namespace uitest;

namespace {

constexpr int kTraceLimitMs = 20000;

// The IP-to-ASN service's answers for the lab (the public zone's names, answered by the lab's own
// dnsmasq): r1 and r3 in two networks, r2 and the target unknown to it.
std::vector<std::pair<std::string, std::string>> AsTexts(const lab::Lab& lab) {
  return {{lab::OriginName(lab.RouterAddress(1), "asn.cymru.com"), "64500 | 198.18.0.0/24 | ZZ | lab | 2026-01-01"},
          {lab::OriginName(lab.RouterAddress(3), "asn.cymru.com"), "64501 | 198.18.2.0/24 | ZZ | lab | 2026-01-01"},
          {"AS64500.asn.cymru.com", "64500 | ZZ | lab | 2026-01-01 | LABNET-A - Lab Network A, ZZ"},
          {"AS64501.asn.cymru.com", "64501 | ZZ | lab | 2026-01-01 | LABNET-B, ZZ"}};
}

// r2 has no name: its lookup fails and its row shows "unknown" with the red cross.
class TraceWindowLab : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!lab::Lab::SkipReason().empty()) return;
    lab_ = new lab::Lab(NamedChain(3, {2}));
    dns_ = lab::StartLabDns(*lab_, {}, AsTexts(*lab_));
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
    window_ = std::make_unique<TFormTraceRoute>();
    window_->show();
  }
  TFormTraceRoute& W() { return *window_; }

  enum class By { Button, Enter };
  // Starts a trace of `typed` from inside the lab's client; the trace's threads stay there.
  void StartTrace(const QString& typed, By by = By::Button) {
    W().EditURL->setText(typed);
    InNamespace client(lab_->Client());
    if (by == By::Button)
      QTest::mouseClick(W().ButtonTrace, Qt::LeftButton);
    else
      QTest::keyClick(W().EditURL, Qt::Key_Return);
  }
  void Trace(const QString& typed, By by = By::Button) {
    StartTrace(typed, by);
    ASSERT_TRUE(WaitUntil([&] { return !W().Tracing(); }, kTraceLimitMs));
  }

  static lab::Lab* lab_;
  static std::string dns_;
  std::unique_ptr<TFormTraceRoute> window_;
};

lab::Lab* TraceWindowLab::lab_ = nullptr;
std::string TraceWindowLab::dns_;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The rows without their times, which the network decides (each must still read as "<n>ms").
std::vector<ShownRow> Timeless(std::vector<ShownRow> rows) {
  for (ShownRow& row : rows) {
    EXPECT_TRUE(row.time.endsWith("ms") && row.time.size() > 2) << row;
    row.time.clear();
  }
  return rows;
}

}  // namespace

TEST_F(TraceWindowLab, TheButtonAndEnterTraceTheRouteIntoTableLogAndStatusBar) {
  const QString target = Q(lab_->TargetAddress());
  const std::vector<ShownRow> expected = {
      {"1", Q(lab_->RouterAddress(1)), Q(RouterName(1)), "", kIconGreenDiamond, kIconGreenTick},
      {"2", Q(lab_->RouterAddress(2)), "unknown", "", kIconGreenDiamond, kIconRedCross},
      {"3", Q(lab_->RouterAddress(3)), Q(RouterName(3)), "", kIconGreenDiamond, kIconGreenTick},
      {"4", target, kTargetName, "", kIconGreenDiamond, kIconGreenTick},
  };
  for (By by : {By::Button, By::Enter}) {
    SCOPED_TRACE(by == By::Button ? "button" : "Enter");
    W().LogLine({3, "left from before"});
    Trace(target, by);
    EXPECT_EQ(Timeless(ShownRows(W())), expected);
    EXPECT_EQ(W().EditURL->text(), "http://" + target + "/");

    const QStringList log = LogLines(W());
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log[0], Q("Primary DNS: " + dns_));
    EXPECT_EQ(log[1], "Starting Trace for " + target + "...");
    EXPECT_EQ(log[log.size() - 2], "Finished Trace for " + target + ".");
    EXPECT_EQ(log.back(), "Trace Completed");
    // In between only errors: here the failed name lookup of r2.
    QStringList errors;
    for (const TLogLine& line : W().Session().Log())
      if (line.Type == 3) errors << Q(line.Text);
    EXPECT_EQ(log.mid(2, log.size() - 4), errors);
    EXPECT_FALSE(errors.isEmpty());

    EXPECT_EQ(StatusText(W(), 0), "Trace Completed");
    EXPECT_EQ(StatusText(W(), 1), "Done");
    EXPECT_TRUE(IsIdle(W()));
    // The last hop whose address came is the selected row.
    ASSERT_NE(W().ListView->currentItem(), nullptr);
    EXPECT_TRUE(W().ListView->currentItem()->isSelected());
  }
}

TEST_F(TraceWindowLab, ViewAsNumbersShowsEachHopsNetworkInItsOwnColumn) {
  // Off: the column is hidden and no AS is asked for.
  Trace(Q(lab_->TargetAddress()));
  EXPECT_TRUE(W().ListView->isColumnHidden(TFormTraceRoute::kColAs));
  EXPECT_EQ(W().Session().AsOf(lab_->RouterAddress(1)), nullptr);

  W().MIAsNumbers->trigger();
  EXPECT_FALSE(W().ListView->isColumnHidden(TFormTraceRoute::kColAs));
  EXPECT_EQ(W().ListView->headerItem()->text(TFormTraceRoute::kColAs), "AS");
  Trace(Q(lab_->TargetAddress()));
  ASSERT_TRUE(WaitUntil([&] { return !W().Session().AsPending(); }, kTraceLimitMs));
  QStringList cells;
  for (int row = 0; row < W().ListView->topLevelItemCount(); ++row)
    cells << W().ListView->topLevelItem(row)->text(TFormTraceRoute::kColAs);
  EXPECT_EQ(cells, QStringList({"AS64500 LABNET-A", "AS???", "AS64501 LABNET-B", "AS???"}));
  // The rows themselves are as without the column.
  EXPECT_EQ(ShownRows(W())[0].host, Q(RouterName(1)));

  // For docs/: ZT_SCREENSHOT_DIR=docs saves the window as it shows the column.
  if (const char* folder = std::getenv("ZT_SCREENSHOT_DIR")) {
    W().resize(760, 420);
    QApplication::processEvents();
    EXPECT_TRUE(W().grab().save(QString(folder) + "/trace-window-as.png"));
  }
}

TEST_F(TraceWindowLab, AnUnknownHostLogsWhyAndReturnsToIdle) {
  // A label longer than 63 characters: the resolver refuses it without sending a query.
  const QString name = QString(64, 'a') + ".test";
  Trace(name);
  EXPECT_EQ(LogLines(W()), QStringList({Q("Primary DNS: " + dns_), "Host " + name + " is unknown!", "Trace Completed"}));
  EXPECT_EQ(W().ListView->topLevelItemCount(), 0);
  EXPECT_EQ(StatusText(W(), 1), "Done");
  EXPECT_TRUE(IsIdle(W()));
  EXPECT_EQ(W().EditURL->text(), "http://" + name + "/");
}

TEST_F(TraceWindowLab, AnEmptyFieldTracesLocalHostAndShowsTheCompletedAddress) {
  Trace("   ", By::Enter);
  EXPECT_EQ(W().EditURL->text(), "http://LocalHost/");
  const QStringList log = LogLines(W());
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[1], "Starting Trace for 127.0.0.1...");
  ASSERT_GE(W().ListView->topLevelItemCount(), 1);
  EXPECT_EQ(ShownRows(W())[0].ip, "127.0.0.1");
}

TEST_F(TraceWindowLab, TheMarkerGoesOnWhereTheLastTraceLeftIt) {
  for (int i = 0; i < 20; ++i) W().TimerTimer();
  const uint32_t before = W().TimerTicks();
  Trace(Q(lab_->TargetAddress()));
  EXPECT_GE(W().TimerTicks(), before);
  EXPECT_EQ(StatusText(W(), 1), "Done");
  W().TimerTimer();
  const int r = static_cast<int>(W().TimerTicks() % 28);
  EXPECT_EQ(StatusText(W(), 1), QString(r < 14 ? 14 - r : r - 14, ' ') + "#");
}

TEST_F(TraceWindowLab, DoubleClickAsksWhoisForTheSelectedRowOnlyWhenNoTraceRuns) {
  QSignalSpy asked(&W(), &TFormTraceRoute::WhoIsRequested);
  Trace(Q(lab_->TargetAddress()));
  auto doubleClickRow = [&](int row) {
    // A double click on a row: its first press selects the row.
    const QRect place = W().ListView->visualItemRect(W().ListView->topLevelItem(row));
    QTest::mouseClick(W().ListView->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(W().ListView->viewport(), Qt::LeftButton, {}, place.center());
  };
  W().ListView->clearSelection();
  W().ListView->setCurrentItem(nullptr);
  QTest::mouseDClick(W().ListView->viewport(), Qt::LeftButton, {}, QPoint(5, W().ListView->viewport()->height() - 5));
  EXPECT_EQ(asked.count(), 0);
  doubleClickRow(1);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.takeFirst().at(0).toString(), Q(lab_->RouterAddress(2)));
  W().EnsureHopItem(6);  // a blank row passes empty text
  doubleClickRow(5);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.takeFirst().at(0).toString(), "");

  // An address on the target's link that nobody holds: the last router gives up on it only after
  // its neighbour discovery fails, so the trace runs for seconds.
  StartTrace(Q("198.18." + std::to_string(lab_->RouterCount()) + ".99"));
  ASSERT_TRUE(WaitUntil([&] { return W().Session().Running() && W().ListView->topLevelItemCount() >= 1; }));
  doubleClickRow(0);
  EXPECT_EQ(asked.count(), 0);
  ASSERT_TRUE(W().Session().Running());

  // Closing the window mid-trace ends the trace with it, at once.
  QElapsedTimer clock;
  clock.start();
  window_.reset();
  EXPECT_LT(clock.elapsed(), 1000);
}
