// The trace engine driven through the scripted network: what a lab cannot produce on demand (a hop
// thread that dies, a wave that never finishes, a late thread, destruction mid-trace), and the
// event order and table contents, which this build checks under the sanitizers too.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/event_loop.h"
#include "engine/results_table.h"
#include "engine/trace_route.h"
#include "net/cancel_signal.h"
#include "net/dns_message.h"
#include "net/exceptions.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_network.h"

// Scenarios below name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

void PrintTo(const TResultRow& row, std::ostream* out) {
  *out << "{" << row.Hop << "|" << row.IP << "|" << row.Host << "|" << row.Time << "|" << row.RowIcon << "|"
       << row.HostIcon << "}";
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = test::kScriptedTarget;
using test::RouterAddress;
using Route = test::ScriptedRoute;
using FakeNetwork = test::ScriptedNetwork;

// Every hop of the first wave waits in SendEcho until released or cancelled.
Route EveryHopHanging() {
  Route route{.distance = 12};
  for (int hop = 1; hop <= 30; ++hop) route.hanging.insert(hop);
  return route;
}

// What the owner's thread saw.
struct Info {
  std::string text;
  int type;
  bool operator==(const Info&) const = default;
};
struct Update {
  int list;
  int index;
  std::string address;
  std::string name;
};

struct Recorder {
  std::vector<std::string> sequence;  // every event in arrival order: "info T TEXT", "update L I", "finish S H"
  std::vector<Info> infos;
  std::vector<Update> updates;
  std::vector<std::pair<int, int>> finishes;
  TResultsTable table;
  std::thread::id ownerThread = std::this_thread::get_id();
  bool handlerOffOwnerThread = false;

  void Attach(TTraceRoute& route) {
    route.OnInfo = [this](TTraceRoute&, const std::string& msg, int type) {
      Check();
      infos.push_back({msg, type});
      sequence.push_back("info " + std::to_string(type) + " " + msg);
    };
    route.OnUpdate = [this](TTraceRoute& sender, int list, int index) {
      Check();
      updates.push_back({list, index, sender.HopAddress[index].str(), sender.HopName[index].str()});
      sequence.push_back("update " + std::to_string(list) + " " + std::to_string(index));
      table.ApplyUpdate(sender, list, index);
    };
    route.OnFinish = [this](TTraceRoute&, int status, int hops) {
      Check();
      finishes.emplace_back(status, hops);
      sequence.push_back("finish " + std::to_string(status) + " " + std::to_string(hops));
    };
  }
  void Check() {
    if (std::this_thread::get_id() != ownerThread) handlerOffOwnerThread = true;
  }
  // Position of an event in `sequence`, -1 when it never came; fails when it came more than once.
  int Position(const std::string& event) const {
    int found = -1;
    for (size_t i = 0; i < sequence.size(); ++i) {
      if (sequence[i] != event) continue;
      EXPECT_EQ(found, -1) << "twice: " << event;
      found = static_cast<int>(i);
    }
    return found;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const Info& info : infos) n += info.text == text;
    return n;
  }
  bool Has(const std::string& text, int type) const {
    for (const Info& info : infos)
      if (info.text == text && info.type == type) return true;
    return false;
  }
};

struct Trace {
  explicit Trace(Route route, int waveTimeoutMs = 3000)
      : loop(std::make_shared<TEventLoop>()),
        network(std::make_shared<FakeNetwork>(std::move(route))),
        controller(std::make_unique<TTraceRoute>(loop, network)) {
    controller->WaveTimeoutMs = waveTimeoutMs;
    recorder.Attach(*controller);
  }
  // Starts the trace; the test runs the owner's loop itself.
  void Begin(const std::string& host = "target.lab") {
    controller->Host = host;
    controller->Start();
  }
  // Starts and runs the owner's loop until OnFinish, at most `limit`.
  void Run(const std::string& host = "target.lab", std::chrono::milliseconds limit = 20s) {
    Begin(host);
    const auto deadline = Clock::now() + limit;
    loop->Run([&] { return !recorder.finishes.empty() || Clock::now() > deadline; });
    ASSERT_EQ(recorder.finishes.size(), 1u) << "the trace did not finish in time";
    // Running is cleared right after OnFinish returns.
    for (int i = 0; i < 200 && controller->Running; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(controller->Running);
    EXPECT_FALSE(recorder.handlerOffOwnerThread);
  }

  // Runs the owner's loop until OnFinish (at most `limit`), doing `act` once, the first time
  // `when` holds. Returns the moment it acted.
  Clock::time_point RunActingOnce(const std::function<bool()>& when, const std::function<void()>& act,
                                  std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    bool acted = false;
    auto actedAt = Clock::now();
    loop->Run([&] {
      if (!acted && when()) {
        act();
        acted = true;
        actedAt = Clock::now();
      }
      return !recorder.finishes.empty() || Clock::now() > deadline;
    }, {}, 5);
    return actedAt;
  }

  std::shared_ptr<TEventLoop> loop;
  std::shared_ptr<FakeNetwork> network;
  std::unique_ptr<TTraceRoute> controller;
  Recorder recorder;
};

TEST(TraceRoute, FreshControllerHasTheDefaults) {
  TTraceRoute route(std::make_shared<TEventLoop>(), std::make_shared<FakeNetwork>(Route{}));
  EXPECT_TRUE(route.Lookup);
  EXPECT_EQ(route.MaxHops, 30);
  EXPECT_EQ(route.MaxParallel, 30);
  EXPECT_FALSE(route.Running);
  EXPECT_FALSE(route.Cancelled);
  EXPECT_EQ(route.PendingThreads, 0);
  for (int i = 1; i <= TTraceRoute::kRows; ++i) {
    EXPECT_TRUE(route.HopAddress[i].empty());
    EXPECT_TRUE(route.HopName[i].empty());
    EXPECT_EQ(route.HopTime[i], 0);
  }
}

TEST(TraceRoute, EveryRouterAnsweringFillsRowsAndPutsTheTargetInItsOwnRow) {
  Trace trace(Route{.distance = 12});
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 12));
  EXPECT_EQ(trace.controller->Host, kTarget);
  ASSERT_EQ(r.table.Rows().size(), 12u);
  for (int hop = 1; hop <= 11; ++hop) {
    const TResultRow& row = r.table.Rows()[hop - 1];
    EXPECT_EQ(row.Hop, std::to_string(hop));
    EXPECT_EQ(row.IP, RouterAddress(hop));
    EXPECT_EQ(row.Host, "r" + std::to_string(hop) + ".lab");
    EXPECT_EQ(row.Time, std::to_string(hop) + "ms");
    EXPECT_EQ(row.RowIcon, kIconGreenDiamond);
    EXPECT_EQ(row.HostIcon, kIconGreenTick);
    EXPECT_TRUE(r.Has("Hop #" + std::to_string(hop) + " discovered, IP: " + RouterAddress(hop) + ", RTT=" +
                          std::to_string(hop),
                      0));
    EXPECT_TRUE(r.Has("Resolved Hop #" + std::to_string(hop) + " (" + RouterAddress(hop) + ") as r" +
                          std::to_string(hop) + ".lab",
                      2));
  }
  // The target's row carries the time of whichever reaching thread claimed row 50 first.
  TResultRow target = r.table.Rows()[11];
  const int claimedBy = std::stoi(target.Time);
  EXPECT_TRUE(claimedBy >= 12 && claimedBy <= 30) << target.Time;
  EXPECT_EQ(target, (TResultRow{"12", kTarget, "target.lab", target.Time, kIconGreenDiamond, kIconGreenTick}));
  // Every thread from the target on reports the target; exactly one claims row 50.
  for (int hop = 12; hop <= 30; ++hop) EXPECT_EQ(r.Count("Hop #" + std::to_string(hop) + ", Reached: 198.18.9.9 "), 1);
  EXPECT_EQ(r.Count("Resolved Hop #50 (198.18.9.9) as target.lab"), 1);
  EXPECT_EQ(r.infos.front(), (Info{"Starting Trace for 198.18.9.9...", 4}));
  EXPECT_EQ(r.infos.back(), (Info{"Finished Trace for 198.18.9.9.", 4}));
  // The final row is announced last, address before name; row 50 never is.
  ASSERT_GE(r.updates.size(), 2u);
  EXPECT_EQ(r.updates[r.updates.size() - 2].list, 0);
  EXPECT_EQ(r.updates.back().list, 1);
  EXPECT_EQ(r.updates.back().index, 12);
  for (const Update& u : r.updates) EXPECT_NE(u.index, 50);
  EXPECT_EQ(trace.controller->HopAddress[50], kTarget);
  EXPECT_EQ(trace.network->probes.load(), 30);
}

TEST(TraceRoute, EachSenderDeliversItsEventsInItsOrder) {
  Trace trace(Route{.distance = 4, .ptrFails = {RouterAddress(2)}});
  trace.Run();
  const Recorder& r = trace.recorder;
  ASSERT_GE(r.sequence.size(), 5u);
  EXPECT_EQ(r.sequence.front(), "info 4 Starting Trace for 198.18.9.9...");
  // A time-exceeded hop: its result and its address together (it holds Lock across both), then
  // after the lookup its name and the lookup's message together.
  struct Hop {
    int hop;
    std::string lookupInfo;
  };
  const Hop hops[] = {{1, "info 2 Resolved Hop #1 (198.18.1.1) as r1.lab"},
                      {2, "info 3 Failed to resolve Hop#2 (DNS Server Reports Query Name Error)"},
                      {3, "info 2 Resolved Hop #3 (198.18.1.3) as r3.lab"}};
  for (const Hop& h : hops) {
    SCOPED_TRACE(h.hop);
    const std::string n = std::to_string(h.hop);
    const int result = r.Position("info 0 Hop #" + n + " discovered, IP: " + RouterAddress(h.hop) + ", RTT=" + n);
    const int address = r.Position("update 0 " + n);
    const int name = r.Position("update 1 " + n);
    const int lookup = r.Position(h.lookupInfo);
    ASSERT_GE(result, 1);
    EXPECT_EQ(address, result + 1);
    EXPECT_GT(name, address);
    EXPECT_EQ(lookup, name + 1);
  }
  // Terminal hops: one message each; the one that claimed row 50 then only its lookup's message,
  // numbered 50; no update for their own rows or for row 50.
  int firstReached = static_cast<int>(r.sequence.size());
  for (int hop = 4; hop <= 30; ++hop)
    firstReached = std::min(firstReached, r.Position("info 0 Hop #" + std::to_string(hop) + ", Reached: 198.18.9.9 "));
  EXPECT_GT(r.Position("info 2 Resolved Hop #50 (198.18.9.9) as target.lab"), firstReached);
  for (int hop = 5; hop <= 50; ++hop) {
    EXPECT_EQ(r.Position("update 0 " + std::to_string(hop)), -1) << hop;
    EXPECT_EQ(r.Position("update 1 " + std::to_string(hop)), -1) << hop;
  }
  // The driver ends with the final row, address before name, its message and OnFinish.
  const std::vector<std::string> tail(r.sequence.end() - 4, r.sequence.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"update 0 4", "update 1 4", "info 4 Finished Trace for 198.18.9.9.",
                                            "finish 0 4"}));
  // 1 start + 3 hops x 4 + 27 terminal messages + 1 row-50 lookup + 4 final events: nothing else.
  EXPECT_EQ(r.sequence.size(), 1u + 12u + 27u + 1u + 4u);
}

TEST(TraceRoute, TargetBeyondTheHopsLeavesTheRowAfterThemEmpty) {
  Trace trace(Route{.distance = 40});
  trace.Run();
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 31));
  ASSERT_EQ(trace.recorder.table.Rows().size(), 31u);
  const TResultRow& last = trace.recorder.table.Rows()[30];
  EXPECT_EQ(last.IP, "");
  EXPECT_EQ(last.Time, "0ms");
  EXPECT_EQ(last.Host, "");
  EXPECT_EQ(last.HostIcon, kIconGreenTick);  // the window's rule: anything but "unknown"
}

TEST(TraceRoute, SilentRouterInTheMiddleStaysBlankAndTheTargetKeepsItsRow) {
  Trace trace(Route{.distance = 6, .silent = {3}});
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 6));
  EXPECT_EQ(r.Count("Time out!"), 1);
  EXPECT_TRUE(r.Has("Time out!", 3));
  ASSERT_EQ(r.table.Rows().size(), 6u);
  EXPECT_EQ(r.table.Rows()[2], TResultRow{});  // created blank by row 4, never filled
  EXPECT_EQ(r.table.Rows()[5].IP, kTarget);
  EXPECT_EQ(r.table.Rows()[3].IP, RouterAddress(4));
  // Three probes for the silent hop, one for each other.
  EXPECT_EQ(trace.network->probes.load(), 29 + 3);
}

TEST(TraceRoute, UnreachableEndsTheRouteAtTheRouterThatSaidSo) {
  Trace trace(Route{.distance = 12, .unreachableAt = 4});
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 4));
  EXPECT_EQ(r.Count("Destination network unreachable!"), 27);
  EXPECT_EQ(r.table.Rows().size(), 4u);
  EXPECT_EQ(r.table.Rows()[3].IP, RouterAddress(4));
}

TEST(TraceRoute, LookupOffClaimsTheTerminalRowWithoutNames) {
  Trace trace(Route{.distance = 5});
  trace.controller->Lookup = false;
  trace.controller->MaxHops = 45;
  trace.controller->MaxParallel = 15;
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 5));
  EXPECT_EQ(trace.network->lookups.load(), 0);
  EXPECT_EQ(trace.network->probes.load(), 15);  // the target ended the trace after one wave
  for (const Info& info : r.infos) EXPECT_NE(info.type, 2);
  for (const Update& u : r.updates) EXPECT_TRUE(u.list == 0 || u.index == 5);
  ASSERT_EQ(r.table.Rows().size(), 5u);
  EXPECT_EQ(r.table.Rows()[4].IP, kTarget);
  EXPECT_EQ(r.table.Rows()[4].Host, "");
  EXPECT_EQ(r.table.Rows()[0].Host, "");
}

TEST(TraceRoute, WavesGoOnWhileNoHopEndedTheRoute) {
  Trace trace(Route{.distance = 48});
  trace.controller->MaxHops = 45;
  trace.controller->MaxParallel = 15;
  trace.Run();
  EXPECT_EQ(trace.network->probes.load(), 45);
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 46));
}

TEST(TraceRoute, SilentRouterDoesNotEndAWaveAfterIt) {
  // One hop a wave: the silent first router's time-out holds the terminal row only until the
  // target answers, three waves later.
  Trace trace(Route{.distance = 4, .silent = {1}});
  trace.controller->MaxHops = 6;
  trace.controller->MaxParallel = 1;
  trace.Run();
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 4));
  const auto& rows = trace.recorder.table.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].IP, "");
  EXPECT_EQ(rows[1].IP, RouterAddress(2));
  EXPECT_EQ(rows[2].IP, RouterAddress(3));
  EXPECT_EQ(rows[3].IP, kTarget);
  EXPECT_EQ(rows[3].Host, "target.lab");
  EXPECT_EQ(trace.recorder.Count("Time out!"), 1);
  EXPECT_EQ(trace.recorder.Count("Resolved Hop #50 (" + std::string(kTarget) + ") as target.lab"), 1);
}

TEST(TraceRoute, SilentTargetRunsTheWavesToTheHopLimit) {
  Trace trace(Route{.distance = 3, .silent = {3, 4, 5, 6}});
  trace.controller->MaxHops = 6;
  trace.controller->MaxParallel = 2;
  trace.controller->Lookup = false;
  trace.Run();
  EXPECT_EQ(trace.network->probes.load(), 2 + 4 * 3);  // two routers, four silent hops of three attempts
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 3));
  ASSERT_EQ(trace.recorder.table.Rows().size(), 3u);
  EXPECT_EQ(trace.recorder.table.Rows()[2].IP, "0.0.0.0");
}

TEST(TraceRoute, SocketErrorOfALookupIsAFailedLookup) {
  Trace trace(Route{.distance = 4, .ptrRefused = {RouterAddress(2)}}, /*waveTimeoutMs=*/20000);
  const auto started = Clock::now();
  trace.Run();
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 4));
  const TResultRow& row = trace.recorder.table.Rows()[1];
  EXPECT_EQ(row.Host, "unknown");
  EXPECT_EQ(row.HostIcon, kIconRedCross);
  const std::string refused = EIdSocketError(10061).what();
  EXPECT_TRUE(trace.recorder.Has("Failed to resolve Hop#2 (" + refused + ")", 3)) << refused;
  for (const Info& info : trace.recorder.infos) EXPECT_EQ(info.text.find("Dead Threads"), std::string::npos);
}

TEST(TraceRoute, CancelLogsNothingThatTheCancelCaused) {
  struct Case {
    const char* what;
    Route route;
    int waiting;  // threads to wait in the network before the cancel
  };
  Route probing = EveryHopHanging();
  Route naming{.distance = 3, .ptrHanging = true};
  const Case cases[] = {{"probes waiting", probing, 30}, {"lookups waiting", naming, 3}};
  for (const Case& c : cases) {
    Trace trace(c.route);
    trace.Begin();
    trace.RunActingOnce([&] { return trace.network->hangingNow == c.waiting; }, [&] { trace.controller->Cancel(); },
                        5s);
    ASSERT_EQ(trace.recorder.finishes.size(), 1u) << c.what;
    EXPECT_EQ(trace.recorder.finishes[0].first, 1) << c.what;
    for (const Info& info : trace.recorder.infos) {
      EXPECT_NE(info.text, "Time out!") << c.what;
      EXPECT_FALSE(info.text.starts_with("Failed to resolve")) << c.what << ": " << info.text;
    }
  }
}

TEST(TraceRoute, AHandlerThatRaisesIsReportedOnceAndTheTraceGoesOn) {
  Trace trace(Route{.distance = 4});
  auto update = trace.controller->OnUpdate;
  bool raised = false;
  trace.controller->OnUpdate = [&](TTraceRoute& sender, int list, int index) {
    if (list == kListAddress && index == 2 && !raised) {
      raised = true;
      throw std::runtime_error("handler broke");
    }
    update(sender, list, index);
  };
  trace.Run();
  EXPECT_TRUE(raised);
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 4));
  EXPECT_EQ(trace.recorder.Count("An event handler failed: handler broke"), 1);
  EXPECT_TRUE(trace.recorder.Has("An event handler failed: handler broke", 3));
  EXPECT_EQ(trace.recorder.table.Rows()[3].IP, kTarget);
}

// Runs a trace over `route` in a child process that first becomes an ordinary user and lowers
// its limits with `limit`, and returns what the owner's thread saw, one event a line.
std::string TraceUnderLimits(Route route, const std::function<void()>& limit) {
  return test::RunInChild([&] {
    // An unused user id: its only processes are this child's threads.
    if (setresgid(54321, 54321, 54321) != 0 || setresuid(54321, 54321, 54321) != 0) return std::string("setresuid");
    limit();
    Trace trace(std::move(route));
    trace.Run();
    std::string seen;
    for (const std::string& event : trace.recorder.sequence)
      if (!event.starts_with("info 0") && !event.starts_with("update")) seen += event + "\n";
    return seen + (trace.controller->Running ? "running\n" : "idle\n");
  });
}

void LimitTo(int resource, rlim_t value) {
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// Threads of this process now (a sanitizer may run one of its own besides the test's).
rlim_t ThreadsNow() {
  rlim_t threads = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

TEST(TraceRoute, ThreadsOrDescriptorsThatCannotBeMadeEndTheTraceWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the trace as a user with its own limits";
  Route silent{.distance = 12};
  for (int hop = 1; hop <= 30; ++hop) silent.silent.insert(hop);
  struct Case {
    const char* what;
    std::function<void()> limit;
    std::string expected;
  };
  const Case cases[] = {
      {"no thread for the driver", [] { LimitTo(RLIMIT_NPROC, ThreadsNow()); },
       "info 3 Cannot start the trace: Resource temporarily unavailable\nfinish 3 0\nidle\n"},
      {"no descriptor for the cancel signal",
       test::TypeChecksNeedDescriptors() ? std::function<void()>()
                                         : [] {
                                             const int next = dup(0);
                                             close(next);
                                             LimitTo(RLIMIT_NOFILE, static_cast<rlim_t>(next));
                                           },
       "info 3 Cannot start the trace: eventfd: Too many open files\nfinish 3 0\nidle\n"},
      // The threads there are, the driver and those of hops 1 and 2 (or of hop 1 only, where a
      // sanitizer starts a thread of its own meanwhile).
      {"no thread for hop 3", [] { LimitTo(RLIMIT_NPROC, ThreadsNow() + 3); },
       "info 4 Starting Trace for 198.18.9.9...\n"
       "info 3 Cannot start a thread for hop "},
  };
  for (const Case& c : cases) {
    if (c.limit == nullptr) continue;
    const std::string seen = TraceUnderLimits(silent, c.limit);
    EXPECT_TRUE(seen.starts_with(c.expected)) << c.what << ":\n" << seen;
    EXPECT_TRUE(seen.ends_with("idle\n")) << c.what << ":\n" << seen;
    EXPECT_NE(seen.find("\nfinish "), std::string::npos) << c.what << ":\n" << seen;
  }
}

TEST(TraceRoute, FailedAndNamelessLookupsGiveUnknown) {
  Trace trace(Route{.distance = 5, .ptrFails = {RouterAddress(2)}, .ptrNoName = {RouterAddress(3)}});
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_EQ(r.table.Rows()[1].Host, "unknown");
  EXPECT_EQ(r.table.Rows()[1].HostIcon, kIconRedCross);
  EXPECT_EQ(r.table.Rows()[2].Host, "unknown");
  EXPECT_EQ(r.table.Rows()[2].HostIcon, kIconRedCross);
  // Three failed lookups quote the last error; an answer without a name quotes the address.
  EXPECT_TRUE(r.Has("Failed to resolve Hop#2 (DNS Server Reports Query Name Error)", 3));
  EXPECT_TRUE(r.Has("Failed to resolve Hop#3 (" + RouterAddress(3) + ")", 3));
  EXPECT_EQ(trace.network->lookups.load(), 5);  // one resolver per named hop, rows 1-4 and 50
}

TEST(TraceRoute, HopWithoutAnyReplyAddressCountsAsTimedOut) {
  Trace trace(Route{.distance = 5, .foreign = {2}, .malformed = {3}});
  trace.Run();
  auto& r = trace.recorder;
  // Not the fresh client's zero status ("Reached" with an empty address): a time-out.
  EXPECT_EQ(r.Count("Time out!"), 2);
  for (const Info& info : r.infos) EXPECT_EQ(info.text.find("Reached:  "), std::string::npos);
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 5));
  EXPECT_EQ(r.table.Rows()[1].IP, "");
  EXPECT_EQ(r.table.Rows()[2].IP, "");
  // Budget 4: no reply costs 1 (four probes), a malformed reply costs 2 (two probes).
  EXPECT_EQ(trace.network->probes.load(), 28 + 4 + 2);
}

TEST(TraceRoute, UnderAWaitPolicyAHopsAttemptsGoOutTogetherAndEveryRowAndLineStaysAsItWas) {
  struct Case {
    const char* what;
    Route route;
  };
  const Case cases[] = {
      {"every router answers", Route{.distance = 6}},
      {"silent routers", Route{.distance = 6, .silent = {2, 4}}},
      {"no reply address, malformed replies", Route{.distance = 5, .foreign = {2}, .malformed = {3}}},
      {"unreachable", Route{.distance = 12, .unreachableAt = 4}},
  };
  // The hops race: the log's order differs from run to run, and so does whichever hop claims the
  // terminal row first (a hop without a reply may, before the target's hops), which decides that
  // row's time and its naming line. Nothing else may differ.
  auto rows = [](const Recorder& r) {
    std::vector<TResultRow> table = r.table.Rows();
    if (!table.empty()) table.back().Time.clear();
    return table;
  };
  auto sortedLog = [](const Recorder& r) {
    std::multiset<std::pair<std::string, int>> lines;
    for (const Info& info : r.infos)
      if (info.text.find("Hop #50") == std::string::npos && info.text.find("Hop#50") == std::string::npos)
        lines.insert({info.text, info.type});
    return lines;
  };
  for (const Case& c : cases) {
    Trace plain(c.route);
    plain.Run();
    Trace waiting(c.route);
    waiting.controller->Wait = TWaitPolicy{5};
    waiting.Run();
    EXPECT_EQ(waiting.recorder.finishes, plain.recorder.finishes) << c.what;
    EXPECT_EQ(rows(waiting.recorder), rows(plain.recorder)) << c.what;
    EXPECT_EQ(sortedLog(waiting.recorder), sortedLog(plain.recorder)) << c.what;
    // One exchange of three requests for each hop thread, whatever its routers did.
    EXPECT_EQ(waiting.network->exchanges.load(), 30) << c.what;
    EXPECT_EQ(waiting.network->probes.load(), 90) << c.what;
  }
}

TEST(TraceRoute, DeadThreadIsReportedAfterTheWaveWaitAndTheTraceStillEnds) {
  Trace trace(Route{.distance = 6, .dying = {2}}, /*waveTimeoutMs=*/1000);
  trace.Run();
  auto& r = trace.recorder;
  EXPECT_TRUE(r.Has("Somethings wrong. Pending Dead Threads: 1", 3));
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 6));
  ASSERT_EQ(r.table.Rows().size(), 6u);
  EXPECT_EQ(r.table.Rows()[1], TResultRow{});
  EXPECT_EQ(r.table.Rows()[5].IP, kTarget);
}

TEST(TraceRoute, LateThreadOfATimedOutWaveTouchesNeitherTheNextWaveNorTheFinalRow) {
  // Hop 3 hangs past its wave's wait, the second wave finds the target at 8, and the late hop is
  // let go while that wave runs.
  Trace trace(Route{.distance = 8, .hanging = {3}}, /*waveTimeoutMs=*/1000);
  trace.controller->MaxHops = 10;
  trace.controller->MaxParallel = 5;
  trace.Begin();
  auto& r = trace.recorder;
  trace.RunActingOnce([&] { return r.Count("Somethings wrong. Pending Dead Threads: 1") == 1; },
                      [&] { trace.network->Release(); });
  ASSERT_EQ(r.finishes.size(), 1u);
  EXPECT_EQ(r.finishes[0], std::make_pair(0, 8));
  // Only the first wave timed out; the late thread neither finished the second wave early nor
  // made it look dead.
  EXPECT_EQ(r.Count("Somethings wrong. Pending Dead Threads: 1"), 1);
  for (const Info& info : r.infos) EXPECT_EQ(info.text.find("Hop #3 "), std::string::npos);
  // Row 3 stays blank: the late reply was not written after the wave was given up.
  trace.controller.reset();  // joins the late thread
  ASSERT_EQ(r.table.Rows().size(), 8u);
  EXPECT_EQ(r.table.Rows()[2], TResultRow{});
  EXPECT_EQ(r.table.Rows()[7].IP, kTarget);
}

TEST(TraceRoute, DestroyingMidTraceWakesEveryWaitAndDeliversNothingMore) {
  Trace trace(EveryHopHanging());
  trace.Begin();
  // Let the start message through and every thread reach its wait.
  const auto deadline = Clock::now() + 5s;
  trace.loop->Run([&] { return trace.network->hangingNow == 30 || Clock::now() > deadline; }, {}, 5);
  ASSERT_EQ(trace.network->hangingNow.load(), 30);
  const size_t infos = trace.recorder.infos.size();
  const auto before = Clock::now();
  trace.controller.reset();
  EXPECT_LT(Clock::now() - before, 1s);
  trace.loop->ProcessPending();  // calls queued before the end find the delivery shut
  EXPECT_EQ(trace.recorder.infos.size(), infos);
  EXPECT_TRUE(trace.recorder.finishes.empty());
}

TEST(TraceRoute, DestroyingWhileAThreadWaitsForTheOwnerReleasesIt) {
  // Nobody runs the owner's loop: the start message stays queued and the driver waits on it.
  Trace trace(Route{.distance = 3});
  trace.Begin();
  std::this_thread::sleep_for(50ms);
  const auto before = Clock::now();
  trace.controller.reset();
  EXPECT_LT(Clock::now() - before, 1s);
  trace.loop->ProcessPending();
  EXPECT_TRUE(trace.recorder.infos.empty());
}

TEST(TraceRoute, CancelEndsTheTracePromptlyWithStatusOne) {
  Trace trace(EveryHopHanging());
  trace.Begin();
  const auto cancelledAt = trace.RunActingOnce([&] { return trace.network->hangingNow == 30; },
                                                [&] { trace.controller->Cancel(); }, 5s);
  ASSERT_EQ(trace.recorder.finishes.size(), 1u);
  EXPECT_EQ(trace.recorder.finishes[0].first, 1);
  EXPECT_LT(Clock::now() - cancelledAt, 1s);
  EXPECT_EQ(trace.network->lookups.load(), 0);
}

TEST(TraceRoute, CancelDoesNotWaitOutAWaveWithADeadThread) {
  // Hop 2 dies and will never count itself finished; the other hops end within milliseconds.
  Trace trace(Route{.distance = 6, .dying = {2}}, /*waveTimeoutMs=*/20000);
  trace.Begin();
  const auto started = Clock::now();
  const auto cancelledAt = trace.RunActingOnce([&] { return Clock::now() - started > 300ms; },
                                                [&] { trace.controller->Cancel(); });
  ASSERT_EQ(trace.recorder.finishes.size(), 1u);
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(1, 6));
  EXPECT_LT(Clock::now() - cancelledAt, 2s);
  // The dead thread is still reported as such.
  EXPECT_TRUE(trace.recorder.Has("Somethings wrong. Pending Dead Threads: 1", 3));
}

TEST(TraceRoute, UnknownHostGivesOneMessageAndFinishThree) {
  Trace trace(Route{});
  trace.controller->Host = "target.lab";
  trace.Run();  // a first trace fills the tables
  trace.recorder = Recorder{};
  trace.recorder.Attach(*trace.controller);
  trace.controller->Host = "nowhere.invalid";
  trace.controller->Start();  // reports before it returns
  EXPECT_EQ(trace.recorder.infos, (std::vector<Info>{{"Host nowhere.invalid is unknown!", 3}}));
  EXPECT_EQ(trace.recorder.finishes, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_FALSE(trace.controller->Running);
  for (int i = 1; i <= TTraceRoute::kRows; ++i) {
    EXPECT_TRUE(trace.controller->HopAddress[i].empty());
    EXPECT_TRUE(trace.controller->HopName[i].empty());
    EXPECT_EQ(trace.controller->HopTime[i], 0);
  }
  EXPECT_EQ(trace.loop->ProcessPending(), 0);
}

TEST(TraceRoute, NoIcmpSocketIsReportedAtOnce) {
  Trace trace(Route{.icmpReason = "Cannot open an ICMP socket: grant it with setcap."});
  trace.controller->Host = kTarget;
  trace.controller->Start();
  EXPECT_EQ(trace.recorder.infos, (std::vector<Info>{{"Cannot open an ICMP socket: grant it with setcap.", 3}}));
  EXPECT_EQ(trace.recorder.finishes, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_FALSE(trace.controller->Running);
  EXPECT_EQ(trace.network->probes.load(), 0);
}

TEST(TraceRoute, SettingsOutsideTheLimitsAreRefused) {
  struct Case {
    int maxHops, maxParallel;
    bool accepted;
  };
  const Case cases[] = {{30, 30, true}, {45, 15, true}, {49, 7, true}, {0, 30, true}, {-5, 49, true},
                        {60, 30, false}, {50, 50, false}, {31, 30, false}, {30, 0, false}, {30, -1, false},
                        {0, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxHops) + "/" + std::to_string(c.maxParallel));
    EXPECT_EQ(TTraceRoute::CheckLimits(c.maxHops, c.maxParallel).empty(), c.accepted);
  }
  Trace trace(Route{});
  trace.controller->Host = kTarget;
  trace.controller->MaxHops = 60;
  trace.controller->Start();
  ASSERT_EQ(trace.recorder.infos.size(), 1u);
  EXPECT_EQ(trace.recorder.infos[0].type, 3);
  EXPECT_NE(trace.recorder.infos[0].text.find("60"), std::string::npos);
  EXPECT_EQ(trace.recorder.finishes, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_EQ(trace.network->probes.load(), 0);
}

TEST(TraceRoute, HandlersMayBeLeftUnassigned) {
  Trace trace(Route{.distance = 4});
  trace.controller->OnInfo = nullptr;
  trace.controller->OnUpdate = nullptr;
  trace.Begin();
  const auto deadline = Clock::now() + 10s;
  trace.loop->Run([&] { return !trace.recorder.finishes.empty() || Clock::now() > deadline; });
  ASSERT_EQ(trace.recorder.finishes.size(), 1u);
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 4));
  EXPECT_EQ(trace.controller->HopAddress[2], RouterAddress(2));
  EXPECT_EQ(trace.controller->HopName[4], "target.lab");
}

TEST(TraceRoute, SecondTraceStartsFromEmptyTables) {
  Trace trace(Route{.distance = 4});
  trace.Run();
  EXPECT_EQ(trace.controller->HopName[50], "target.lab");  // kept after the copy into row 4
  trace.recorder = Recorder{};
  trace.recorder.Attach(*trace.controller);
  trace.controller->Lookup = false;
  trace.Run(kTarget);
  EXPECT_EQ(trace.controller->HopName[4], "");
  EXPECT_EQ(trace.recorder.finishes[0], std::make_pair(0, 4));
}

TEST(ShortString, KeepsTheFirst255Characters) {
  TShortString cell;
  cell = std::string(300, 'x') + "tail";
  EXPECT_EQ(cell.size(), 255u);
  EXPECT_EQ(cell.str(), std::string(255, 'x'));
  cell = "r1.lab";
  EXPECT_EQ(cell, "r1.lab");
  std::string bytes("\x00\xff", 2);
  cell = bytes;
  EXPECT_EQ(cell.str(), bytes);
}

TEST(EventDelivery, ShutReleasesAWaitingSenderAndRunsNothingMore) {
  auto loop = std::make_shared<TEventLoop>();
  TEventDelivery delivery(loop);
  std::atomic<int> ran{0};
  std::atomic<int> result{-1};
  std::thread sender([&] { result = delivery.Deliver([&] { ++ran; }) ? 1 : 0; });
  std::this_thread::sleep_for(30ms);
  delivery.Shut();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  loop->ProcessPending();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_FALSE(delivery.Deliver([&] { ++ran; }));
}

TEST(EventDelivery, RunsCallsOnTheOwnerThreadInOrder) {
  auto loop = std::make_shared<TEventLoop>();
  TEventDelivery delivery(loop);
  std::vector<int> order;
  const auto owner = std::this_thread::get_id();
  bool offOwner = false;
  std::thread sender([&] {
    for (int i = 0; i < 5; ++i)
      delivery.Deliver([&, i] {
        offOwner |= std::this_thread::get_id() != owner;
        order.push_back(i);
      });
  });
  loop->Run([&] { return order.size() == 5; }, {}, 5);
  sender.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(offOwner);
}

}  // namespace
