// The trace session as both front ends use it: what it reports, in which order, that it keeps
// the settings of its Start, and that a trace started right after the last one ended runs as
// long as it should.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/event_loop.h"
#include "engine/trace_route.h"
#include "engine/trace_session.h"
#include "tests/support/scripted_network.h"

// Scenarios below name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every notification as a line: "row I IP|HOST select", "log T TEXT", "finished S H".
struct Listener : TTraceSessionListener {
  void RowChanged(int index, const TResultRow& row, bool select) override {
    Note("row " + std::to_string(index) + " " + row.IP + "|" + row.Host + (select ? " select" : ""));
  }
  void LogLine(const TLogLine& line) override { Note("log " + std::to_string(line.Type) + " " + line.Text); }
  void Finished(int status, int hops) override {
    ++finishes;
    Note("finished " + std::to_string(status) + " " + std::to_string(hops));
    if (onFinished) onFinished();
  }
  void Note(const std::string& line) {
    seen.push_back(line);
    if (session && !session->Running()) notRunning.push_back(seen.size() - 1);
  }
  int Position(const std::string& line) const {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == line) return static_cast<int>(i);
    return -1;
  }

  TTraceSession* session = nullptr;
  std::vector<std::string> seen;
  std::vector<size_t> notRunning;  // positions in `seen` of what came while the controller said idle
  int finishes = 0;
  std::function<void()> onFinished;
};

struct Session {
  explicit Session(test::ScriptedRoute route)
      : loop(std::make_shared<TEventLoop>()),
        network(std::make_shared<test::ScriptedNetwork>(std::move(route))),
        session(loop, listener, network) {
    listener.session = &session;
  }
  TTraceSettings Settings() const {
    TTraceSettings settings;
    settings.Host = "target.lab";
    settings.DnsServer = "198.18.0.53";
    return settings;
  }
  // Runs the owner's loop until `finishes` traces have finished, at most 10 s.
  void RunUntil(int finishes) {
    const auto deadline = Clock::now() + 10s;
    loop->Run([&] { return listener.finishes >= finishes || Clock::now() > deadline; }, {}, 5);
    ASSERT_EQ(listener.finishes, finishes) << "the trace did not finish in time";
  }

  std::shared_ptr<TEventLoop> loop;
  std::shared_ptr<test::ScriptedNetwork> network;
  Listener listener;
  TTraceSession session;
};

TEST(TraceSession, ReportsEveryChangeAsValuesInTheEnginesOrder) {
  Session s(test::ScriptedRoute{.distance = 3});
  s.session.Start(s.Settings());
  EXPECT_TRUE(s.session.Tracing());
  s.RunUntil(1);
  EXPECT_FALSE(s.session.Tracing());
  const std::vector<std::string>& seen = s.listener.seen;
  const std::string r2 = test::RouterAddress(2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "log 4 Starting Trace for 198.18.9.9...");
  EXPECT_EQ(seen[seen.size() - 2], "log 4 Finished Trace for 198.18.9.9.");
  EXPECT_EQ(seen.back(), "finished 0 3");
  // A hop: its message, its address (selected), its name, the lookup's message.
  const int found = s.listener.Position("log 0 Hop #2 discovered, IP: " + r2 + ", RTT=2");
  const int address = s.listener.Position("row 2 " + r2 + "| select");
  const int name = s.listener.Position("row 2 " + r2 + "|r2.lab");
  const int resolved = s.listener.Position("log 2 Resolved Hop #2 (" + r2 + ") as r2.lab");
  EXPECT_TRUE(found >= 0 && found < address && address < name && name < resolved) << ::testing::PrintToString(seen);
  // The target's row is announced by the driver, with its name, after every hop.
  EXPECT_GT(s.listener.Position("row 3 198.18.9.9| select"), resolved);
  EXPECT_GT(s.listener.Position("row 3 198.18.9.9|target.lab"), s.listener.Position("row 3 198.18.9.9| select"));

  // What was reported is what the session keeps.
  ASSERT_EQ(s.session.Table().Rows().size(), 3u);
  EXPECT_EQ(s.session.Table().Rows()[1].Host, "r2.lab");
  EXPECT_EQ(s.session.Log().front(), (TLogLine{4, "Starting Trace for 198.18.9.9..."}));
  EXPECT_EQ(s.session.Settings().Host, "198.18.9.9");
  EXPECT_EQ(s.session.FinishStatus(), 0);
  EXPECT_EQ(s.session.HopsDiscovered(), 3);
}

TEST(TraceSession, ATraceStartedRightAfterTheLastOneRunsUntilItsOwnEnd) {
  struct Case {
    const char* what;
    bool fromTheFinishedListener;
  };
  for (const Case c : {Case{"from the listener", true}, Case{"after the loop", false}}) {
    Session s(test::ScriptedRoute{.distance = 4});
    if (c.fromTheFinishedListener)
      s.listener.onFinished = [&] {
        if (s.listener.finishes == 1) s.session.Start(s.Settings());
      };
    s.session.Start(s.Settings());
    s.RunUntil(1);
    if (!c.fromTheFinishedListener) s.session.Start(s.Settings());
    const size_t firstTrace = s.listener.seen.size();
    s.RunUntil(2);
    // Until its own end, the second trace is running: the first one's driver did not mark it idle.
    std::vector<std::string> idle;
    for (size_t at : s.listener.notRunning) {
      const std::string& line = s.listener.seen[at];
      if (at >= firstTrace && !line.starts_with("log 4 Finished") && !line.starts_with("finished") &&
          !line.starts_with("row 4"))
        idle.push_back(line);
    }
    EXPECT_TRUE(idle.empty()) << c.what << ": " << ::testing::PrintToString(idle);
    EXPECT_EQ(s.listener.seen.back(), "finished 0 4") << c.what;
    for (int i = 0; i < 200 && s.session.Running(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(s.session.Running()) << c.what;
    EXPECT_EQ(s.session.Table().Rows().size(), 4u) << c.what;
  }
}

TEST(TraceSession, HopThreadsKeepTheSettingsOfTheirStart) {
  // Every probe waits until released, so the controller's fields change before any lookup.
  test::ScriptedRoute route{.distance = 3};
  for (int hop = 1; hop <= 30; ++hop) route.hanging.insert(hop);
  auto loop = std::make_shared<TEventLoop>();
  auto network = std::make_shared<test::ScriptedNetwork>(route);
  TTraceRoute controller(loop, network);
  int finishes = 0;
  controller.OnFinish = [&](TTraceRoute&, int, int) { ++finishes; };
  TTraceSettings settings;
  settings.Host = "target.lab";
  settings.DnsServer = "198.18.0.53";
  settings.DnsPort = 5353;
  controller.Start(settings);
  const auto deadline = Clock::now() + 10s;
  loop->Run([&] { return network->hangingNow == 30 || Clock::now() > deadline; }, {}, 5);
  controller.Lookup = true;
  controller.DnsServer = "198.18.0.99";
  controller.DnsPort = 53;
  controller.Host = "elsewhere.lab";
  network->Release();
  loop->Run([&] { return finishes == 1 || Clock::now() > deadline; }, {}, 5);
  ASSERT_EQ(finishes, 1);
  std::lock_guard<std::mutex> guard(network->mutex);
  EXPECT_EQ(network->lookupServers, std::set<std::string>{"198.18.0.53:5353"});
}

}  // namespace

TEST(TraceSession, OneTraceAtATimeAStartWhileOneIsOnIsRefused) {
  Session s(test::ScriptedRoute{.distance = 3});
  ASSERT_TRUE(s.session.Start(s.Settings()));
  EXPECT_FALSE(s.session.Start(s.Settings()));
  EXPECT_FALSE(s.session.StartResolving(s.Settings()));
  s.RunUntil(1);
  EXPECT_EQ(s.network->probes.load(), 30);  // one wave only
  EXPECT_EQ(s.session.Table().Rows().size(), 3u);
  // Once it has finished, the next one starts.
  EXPECT_TRUE(s.session.StartResolving(s.Settings()));
  s.RunUntil(2);
}

// A name resolved on a thread of its own gives exactly what Start gives; a cancel while it
// resolves finishes at once, and the answer that comes later starts nothing.
TEST(TraceSession, StartResolvingReportsWhatStartReports) {
  for (const char* host : {"target.lab", "nowhere.lab", test::kScriptedTarget}) {
    SCOPED_TRACE(host);
    Session direct(test::ScriptedRoute{.distance = 3});
    Session resolving(test::ScriptedRoute{.distance = 3});
    TTraceSettings settings = direct.Settings();
    settings.Host = host;
    direct.session.Start(settings);
    direct.RunUntil(1);
    resolving.session.StartResolving(settings);
    EXPECT_TRUE(resolving.session.Tracing());
    resolving.RunUntil(1);
    // Hop threads report in any order; what they leave behind is the same.
    auto shownLog = [](const TTraceSession& session) {
      std::vector<TLogLine> shown;
      for (const TLogLine& line : session.Log())
        if (TResultsTable::ShownInLog(line.Type)) shown.push_back(line);
      return shown;
    };
    EXPECT_EQ(shownLog(resolving.session), shownLog(direct.session));
    // (which hop beyond the target claims the final row first, and so its time, is chance)
    auto route = [](const TTraceSession& session) {
      std::vector<std::string> hops;
      for (const TResultRow& row : session.Table().Rows()) hops.push_back(row.Hop + " " + row.IP + " " + row.Host);
      return hops;
    };
    EXPECT_EQ(route(resolving.session), route(direct.session));
    EXPECT_EQ(resolving.session.FinishStatus(), direct.session.FinishStatus());
    EXPECT_EQ(resolving.session.HopsDiscovered(), direct.session.HopsDiscovered());
    EXPECT_EQ(resolving.session.Settings().Host, direct.session.Settings().Host);
  }
}

TEST(TraceSession, ACancelWhileTheTargetResolvesFinishesAtOnce) {
  Session s(test::ScriptedRoute{.distance = 3});
  s.session.StartResolving(s.Settings());
  s.session.Cancel();
  EXPECT_FALSE(s.session.Tracing());
  EXPECT_EQ(s.listener.seen, std::vector<std::string>{"finished 1 0"});
  std::this_thread::sleep_for(50ms);  // the resolver's answer is in by now
  s.loop->ProcessPending();
  EXPECT_EQ(s.listener.seen, std::vector<std::string>{"finished 1 0"});
  EXPECT_EQ(s.network->probes.load(), 0);
}
