// The windows never wait for the network: a target name that takes long to resolve, a whois
// lookup that waits on its server, and a trace running meanwhile. The windows run offscreen over
// a scripted network (for the target's resolver) and the real test whois server on loopback.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <atomic>

#include "engine/manual_reset_event.h"
#include "engine/name_server.h"
#include "net/whois.h"
#include "qt_app_support.h"
#include "support/command_line.h"
#include "tests/support/scripted_network.h"
#include "tests/tools/whois_server_process.h"
#include "trace_window_support.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"

using namespace uitest;
using namespace std::chrono_literals;

namespace {

// The scripted route, with a target resolver that answers only once released (or after 20 s).
class SlowResolverNetwork : public test::ScriptedNetwork {
public:
  SlowResolverNetwork() : ScriptedNetwork(test::ScriptedRoute{.distance = 4}) {}
  std::string ResolveHost(const std::string& host) override {
    asked_ = true;
    released_.WaitFor(20000);
    return ScriptedNetwork::ResolveHost(host);
  }
  void ReleaseResolver() { released_.Set(); }
  bool Asked() const { return asked_; }

private:
  TManualResetEvent released_;
  std::atomic<bool> asked_{false};
};

class WindowResponsiveness : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    SetCommandLineArgs({"zentiq-traceroute"});
    PrimaryDnsServer = "198.18.0.53";
    network_ = std::make_shared<SlowResolverNetwork>();
    window_ = std::make_unique<TFormTraceRoute>(nullptr, network_);
    window_->show();
  }
  void TearDown() override {
    network_->ReleaseResolver();
    window_.reset();
  }
  TFormTraceRoute& W() { return *window_; }
  // Types `typed` and presses Enter; returns how long the window was busy with it, ms.
  qint64 TraceTyped(const QString& typed) {
    W().EditURL->setText(typed);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(W().EditURL, Qt::Key_Return);
    return clock.elapsed();
  }

  std::shared_ptr<SlowResolverNetwork> network_;
  std::unique_ptr<TFormTraceRoute> window_;
};

}  // namespace

TEST_F(WindowResponsiveness, TheWindowGoesOnWhileTheTargetsNameResolvesAndThenShowsTheSameOutcome) {
  struct Case {
    QString typed;
    QStringList log;  // after the trace
    int rows;
  } cases[] = {
      {"target.lab",
       {"Primary DNS: 198.18.0.53", "Starting Trace for 198.18.9.9...", "Finished Trace for 198.18.9.9.",
        "Trace Completed"},
       4},
      {"nowhere.lab", {"Primary DNS: 198.18.0.53", "Host nowhere.lab is unknown!", "Trace Completed"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    network_ = std::make_shared<SlowResolverNetwork>();
    window_ = std::make_unique<TFormTraceRoute>(nullptr, network_);
    window_->show();
    EXPECT_LT(TraceTyped(c.typed), 1000);
    ASSERT_TRUE(WaitUntil([&] { return network_->Asked(); }));
    // Still resolving: tracing, the marker moving, the field showing the completed address.
    const uint32_t ticks = W().TimerTicks();
    QTest::qWait(300);
    EXPECT_TRUE(W().Tracing());
    EXPECT_FALSE(W().Session().Running());
    EXPECT_GE(W().TimerTicks(), ticks + 3);
    EXPECT_EQ(W().EditURL->text(), "http://" + c.typed + "/");

    network_->ReleaseResolver();
    ASSERT_TRUE(WaitUntil([&] { return !W().Tracing(); }, 10000));
    EXPECT_EQ(LogLines(W()), c.log);
    EXPECT_EQ(static_cast<int>(ShownRows(W()).size()), c.rows);
    EXPECT_EQ(StatusText(W(), 1), "Done");
  }
}

TEST_F(WindowResponsiveness, ClosingTheWindowWhileTheTargetsNameResolvesEndsAtOnce) {
  TraceTyped("target.lab");
  ASSERT_TRUE(WaitUntil([&] { return network_->Asked(); }));
  QElapsedTimer clock;
  clock.start();
  window_->close();
  window_.reset();
  EXPECT_LT(clock.elapsed(), 500);
  // The answer that comes afterwards finds nobody to start a trace for.
  network_->ReleaseResolver();
  QTest::qWait(200);
  EXPECT_EQ(network_->probes.load(), 0);
}

TEST_F(WindowResponsiveness, ATraceAskedForWhileOneIsOnStartsNoSecondOne) {
  // The start-up trace and an early Enter: the second click finds the first trace running.
  W().EditURL->setText("target.lab");
  W().ButtonTraceClick();
  W().ButtonTraceClick();
  network_->ReleaseResolver();
  ASSERT_TRUE(WaitUntil([&] { return !W().Tracing(); }, 10000));
  EXPECT_EQ(LogLines(W()).count("Primary DNS: 198.18.0.53"), 1);
  EXPECT_EQ(ShownRows(W()).size(), 4u);
  EXPECT_EQ(network_->probes.load(), 30);  // one wave of 30 hop threads, each answered at once
}

TEST_F(WindowResponsiveness, OnlyThePrimaryButtonsDoubleClickAsksForWhois) {
  W().RowChanged(1, {"1", "198.18.1.1", "r1.lab", "1ms", kIconGreenDiamond, kIconGreenTick}, true);
  QSignalSpy asked(&W(), &TFormTraceRoute::WhoIsRequested);
  const QPoint row = W().ListView->visualItemRect(W().ListView->topLevelItem(0)).center();
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QTest::mouseDClick(W().ListView->viewport(), button, {}, row);
    EXPECT_EQ(asked.count(), 0) << button;
  }
  W().ListView->setCurrentItem(W().ListView->topLevelItem(0));
  QTest::mouseDClick(W().ListView->viewport(), Qt::LeftButton, {}, row);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.front().front().toString(), "198.18.1.1");
}

// While a whois answer trickles in, the trace's events reach the window as promptly as without
// it: the whole trace is over long before the answer is.
TEST_F(WindowResponsiveness, AWhoisLookupThatWaitsDoesNotHoldUpARunningTrace) {
  auto fast = std::make_shared<test::ScriptedNetwork>(test::ScriptedRoute{.distance = 12});
  window_ = std::make_unique<TFormTraceRoute>(nullptr, fast);
  window_->show();
  TFormWhoIs whois;
  WhoisServerProcess server({"--mode", "drip", "--size", "300", "--chunk", "3", "--pause-ms", "30"});
  auto* servers = whois.findChild<QComboBox*>("ComboBox1");
  servers->setItemText(servers->currentIndex(), "127.0.0.1");
  whois.WhoIs().Port = server.Port();
  whois.show();

  QElapsedTimer clock;
  qint64 traceDone = -1;
  QObject::connect(W().ListBox->model(), &QAbstractItemModel::rowsInserted, &W(), [&] {
    if (traceDone < 0 && LogLines(W()).contains("Trace Completed")) traceDone = clock.elapsed();
  });
  QTimer::singleShot(200, &W(), [&] {
    W().EditURL->setText("198.18.9.9");
    W().ButtonTraceClick();
  });
  clock.start();
  whois.LookupAddress("198.18.0.1", "198.18.0.1");
  const qint64 whoisDone = clock.elapsed();
  ASSERT_GT(whoisDone, 2000) << "the answer should trickle for about 3 s";
  ASSERT_GE(traceDone, 0) << "the trace did not finish during the whois lookup";
  EXPECT_LT(traceDone, 1500);
  EXPECT_EQ(ShownRows(W()).size(), 12u);
}
