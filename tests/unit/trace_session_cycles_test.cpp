// The cycles after a trace, over the scripted network: every hop probed once per cycle, each
// probe settled once, responders counted and named once, a moved hop logged, and Cancel ending
// the cycles without calling the probes it cut short lost.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/event_loop.h"
#include "engine/trace_route.h"
#include "engine/trace_session.h"
#include "tests/support/scripted_network.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records what the cycles report: every log line, the finish status, the latest Sent figure per
// hop, how often and with what count the cycles ended, and whether any hop figures arrived before
// Finished.
struct Listener : TTraceSessionListener {
  void RowChanged(int, const TResultRow&, bool) override {}
  void LogLine(const TLogLine& line) override { log.push_back(line); }
  void Finished(int status, int) override {
    finishStatus = status;
    finished = true;
  }
  // lastSent keeps only the newest Sent per hop, so once the cycles end each entry should equal
  // that hop's final total. The statsBeforeFinish flag is set by any figures reported before
  // Finished.
  void HopStatsChanged(int hop, const THopStats& stats) override {
    if (!finished) statsBeforeFinish = true;
    lastSent[hop] = stats.Sent();
    if (onStats) onStats(hop, stats);
  }
  // ends counts calls so RunUntilEnded can require exactly one end. endedWith keeps the count
  // passed by the latest call.
  void CyclesEnded(uint64_t cycles) override {
    ++ends;
    endedWith = cycles;
  }

  std::vector<TLogLine> log;
  bool finished = false;
  int finishStatus = -1;
  bool statsBeforeFinish = false;
  std::map<int, uint64_t> lastSent;
  int ends = 0;
  uint64_t endedWith = 0;
  std::function<void(int, const THopStats&)> onStats;
};

// Members are built in declaration order, so loop, network and listener all exist before the
// session's constructor receives them.
struct Cycles {
  explicit Cycles(test::ScriptedRoute route)
      : loop(std::make_shared<TEventLoop>()),
        network(std::make_shared<test::ScriptedNetwork>(std::move(route))),
        session(loop, listener, network) {}
  void Start(TRepeatSettings repeat) {
    TTraceSettings settings;
    settings.Host = "target.lab";
    settings.DnsServer = "198.18.0.53";
    settings.Repeat = repeat;
    session.Start(settings);
  }
  // Runs the owner's loop until the trace has finished, at most 10 s.
  void RunUntilTraced() {
    const auto deadline = Clock::now() + 10s;
    // The predicate ends the run either on Finished or at the deadline. The assertion after it
    // tells a timeout apart from a finished trace.
    loop->Run([&] { return listener.finished || Clock::now() > deadline; }, {}, 5);
    ASSERT_TRUE(listener.finished) << "the trace did not finish in time";
  }
  // Runs the owner's loop until the cycles have ended, at most 20 s.
  void RunUntilEnded() {
    const auto deadline = Clock::now() + 20s;
    loop->Run([&] { return listener.ends > 0 || Clock::now() > deadline; }, {}, 5);
    // Requiring exactly 1 rather than any also fails if CyclesEnded was reported twice.
    ASSERT_EQ(listener.ends, 1) << "the cycles did not end in time";
  }
  int RouteChanges() const {
    int changes = 0;
    // The bool comparison adds 0 or 1 per line, counting only the route-changed messages.
    for (const TLogLine& line : listener.log) changes += line.Type == kMsgRouteChanged;
    return changes;
  }

  std::shared_ptr<TEventLoop> loop;
  std::shared_ptr<test::ScriptedNetwork> network;
  Listener listener;
  TTraceSession session;
};

// Worked count for hop 1: it moves after 4 probes, the trace's plus three cycle probes, so the
// first address answers 3 of the 8 cycle probes and the second answers the remaining 5.
TEST(TraceSessionCycles, ProbeEveryHopEachCycleAndSettleEveryProbeOnce) {
  // Hop 1 answers its first four probes (the trace's and three cycles') from one address, then
  // from another; hop 2 never answers.
  Cycles c(test::ScriptedRoute{.distance = 3, .silent = {2}, .cycles = true, .movesAfter = {{1, 4}}});
  // Hop 2 is silent, so each of its 8 cycle probes runs out the 0.5 s timeout and is settled as
  // lost.
  c.Start({.Cycles = 8, .IntervalSeconds = 0.01, .TimeoutSeconds = 0.5});
  c.RunUntilTraced();
  EXPECT_EQ(c.listener.finishStatus, kFinishCompleted);
  EXPECT_FALSE(c.listener.statsBeforeFinish) << "figures only once the trace has finished";
  ASSERT_TRUE(c.session.Cycling());
  // Marks where the trace's log ends, so the route-change line is expected at exactly this index.
  const size_t traceLog = c.listener.log.size();
  EXPECT_EQ(c.listener.log.back().Text, "Finished Trace for 198.18.9.9.") << "the trace ends as it always did";
  c.RunUntilEnded();

  EXPECT_FALSE(c.session.Cycling());
  EXPECT_EQ(c.listener.endedWith, 8u);
  EXPECT_EQ(c.session.CyclesSent(), 8u);
  // Stats are indexed by hop minus one, and one entry exists per hop up to distance 3.
  const std::vector<THopStats>& stats = c.session.Stats();
  ASSERT_EQ(stats.size(), 3u);
  for (size_t hop = 1; hop <= 3; ++hop) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    EXPECT_EQ(stats[hop - 1].Sent(), 8u);
    EXPECT_EQ(stats[hop - 1].InFlight(), 0u);
    EXPECT_EQ(c.listener.lastSent[static_cast<int>(hop)], 8u) << "the listener saw the last figures";
  }
  // Hop 2 had 8 sent and 8 lost, which gives 100 percent.
  EXPECT_EQ(stats[1].Lost(), 8u);
  EXPECT_DOUBLE_EQ(stats[1].LossPercent(), 100);
  EXPECT_TRUE(stats[1].Responders().empty());

  EXPECT_EQ(stats[2].Received(), 8u);
  ASSERT_EQ(stats[2].Responders().size(), 1u);
  EXPECT_EQ(stats[2].Responders()[0].Address, test::kScriptedTarget);
  EXPECT_EQ(stats[2].Responders()[0].Name, "target.lab") << "named from the trace's own lookup";

  // Responders appear in the order first seen, with counts 3 and 5 as traced above. MostFrequent
  // therefore picks the second address.
  const std::vector<TResponder>& moved = stats[0].Responders();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].Address, test::RouterAddress(1));
  EXPECT_EQ(moved[0].Name, "r1.lab");
  EXPECT_EQ(moved[0].Count, 3u);
  EXPECT_EQ(moved[1].Address, test::SecondAddress(1));
  EXPECT_EQ(moved[1].Name, "b1.lab");
  EXPECT_EQ(moved[1].Count, 5u);
  EXPECT_EQ(stats[0].MostFrequent()->Address, test::SecondAddress(1));
  {
    // The count is read under the network's own mutex.
    std::lock_guard<std::mutex> guard(c.network->mutex);
    EXPECT_EQ(c.network->resolvesOf[test::SecondAddress(1)], 1) << "the new responder is looked up once";
    EXPECT_EQ(c.network->resolvesOf[test::RouterAddress(1)], 1) << "a name the trace found is not asked again";
    EXPECT_EQ(c.network->resolvesOf[test::kScriptedTarget], 1);
  }

  ASSERT_EQ(c.RouteChanges(), 1);
  ASSERT_GT(c.listener.log.size(), traceLog);
  const std::string& change = c.listener.log[traceLog].Text;
  // rfind at position 0 only checks the line's start, so the text after this prefix may vary.
  EXPECT_EQ(change.rfind("Route changed at Hop #1: 198.18.1.1 -> 198.18.2.1 at 20", 0), 0u) << change;
  EXPECT_EQ(c.session.Log().size(), c.listener.log.size());
}

// Hop 2 answers only the trace's probe. Each cycle probe to it then hangs until the cancel, so its
// stats must show every such probe still in flight rather than lost.
TEST(TraceSessionCycles, CancelEndsThemAndWaitingProbesAreNeitherAnsweredNorLost) {
  // Hop 2 answers the trace's probe; every probe of the cycles then waits for the cancel.
  Cycles c(test::ScriptedRoute{.distance = 3, .cycles = true, .hangsAfter = {{2, 1}}});
  c.Start({.Forever = true, .IntervalSeconds = 0.01, .TimeoutSeconds = 1});
  c.RunUntilTraced();
  const auto deadline = Clock::now() + 10s;
  // Waits until at least three probes are hanging at once, so the cancel cuts short several
  // pending waits.
  c.loop->Run([&] { return c.network->hangingNow >= 3 || Clock::now() > deadline; }, {}, 5);
  ASSERT_GE(c.network->hangingNow, 3);
  c.session.Cancel();
  c.RunUntilEnded();
  const THopStats& waiting = c.session.Stats()[1];
  EXPECT_GE(waiting.Sent(), 3u);
  EXPECT_EQ(waiting.Received(), 0u);
  EXPECT_EQ(waiting.Lost(), 0u) << "a wait cut short is no loss";
  EXPECT_EQ(waiting.InFlight(), waiting.Sent());
  EXPECT_DOUBLE_EQ(waiting.LossPercent(), 0);
  // Indices 0 and 2 are hops 1 and 3. Each of their probes must be either received or still in
  // flight when the cancel came.
  for (size_t answering : {0u, 2u}) {
    const THopStats& stats = c.session.Stats()[answering];
    EXPECT_EQ(stats.Lost(), 0u);
    EXPECT_EQ(stats.Received() + stats.InFlight(), stats.Sent());
  }
  EXPECT_GE(c.listener.endedWith, 3u);
}

// Without repeat settings the trace ends with no cycling and no stats. A trace cancelled while a
// hop hangs reports cancelled, and its requested 5 cycles never begin.
TEST(TraceSessionCycles, NoneWithoutRepeatSettingsOrAfterACancelledTrace) {
  Cycles plain(test::ScriptedRoute{.distance = 2, .cycles = true});
  plain.Start({});
  plain.RunUntilTraced();
  EXPECT_FALSE(plain.session.Cycling());
  EXPECT_TRUE(plain.session.Stats().empty());

  // Hop 2 hangs until the cancel: the trace ends cancelled, and no cycles follow.
  Cycles cancelled(test::ScriptedRoute{.distance = 3, .hanging = {2}, .cycles = true});
  cancelled.Start({.Cycles = 5, .IntervalSeconds = 0.01});
  const auto deadline = Clock::now() + 10s;
  cancelled.loop->Run([&] { return cancelled.network->hangingNow > 0 || Clock::now() > deadline; }, {}, 5);
  ASSERT_GT(cancelled.network->hangingNow, 0);
  cancelled.session.Cancel();
  cancelled.RunUntilTraced();
  EXPECT_EQ(cancelled.listener.finishStatus, kFinishCancelled);
  EXPECT_FALSE(cancelled.session.Cycling());
  EXPECT_EQ(cancelled.listener.ends, 0);
}

}  // namespace
