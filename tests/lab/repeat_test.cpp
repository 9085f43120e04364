// `zentiq-trace -c/--watch` in lab routes: the figures of the cycles after a trace against what
// the lab was built to do (a lossy link, delayed links, a silent router, a router whose answers
// start coming from another address). Root runs them at a short interval to keep them brief.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "lab_test.h"

// Runs name only the options they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The program and the lab's delaying relays run many times slower: round trips then grow by the
// sanitizer's own time, so only what no slowness can break is checked of them.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class RepeatLab : public lab::LabTest {};

// `zentiq-trace --json -n -i 0.05 --timeout 0.5 ARGS TARGET` in the client; its JSON object.
// The lab's own round trip to `address`, as ping measures it at the same time: the links' delay
// plus what the relays add on this machine. NaN when ping could not tell.
double PingAverageMs(const lab::Lab& lab, const std::string& address) {
  const lab::CommandResult ping =
      lab.RunInClient({"ping", "-n", "-q", "-c", "30", "-i", "0.05", "-W", "1", address}, {.timeout = 20s});
  const size_t figures = ping.out.find(" = ");
  if (ping.exitStatus != 0 || figures == std::string::npos) return std::nan("");
  const size_t slash = ping.out.find('/', figures);  // "min/avg/max/mdev = 10.1/10.6/..."
  return slash == std::string::npos ? std::nan("") : std::atof(ping.out.c_str() + slash + 1);
}

json Cycles(const lab::Lab& lab, std::vector<std::string> args, lab::RunOptions options, int expectedExit = 0) {
  std::vector<std::string> argv = {kProgram, "--json", "-n", "-i", "0.05", "--timeout", "0.5"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(lab.TargetAddress());
  lab::CommandResult result = lab.RunInClient(argv, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, expectedExit) << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
  json out = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.out << result.err;
  return out;
}

TEST_F(RepeatLab, LossOnOneLinkShowsOnEveryHopBeyondItAndOnNoneBefore) {
  // r2 drops a fifth of what it forwards, both ways: a probe beyond r2 and its answer each pass
  // it once, so 1 - 0.8 * 0.8 = 36 % of them are lost. r2's own answers are not forwarded.
  lab::LabScenario scenario;
  scenario.routers.resize(4);
  lab::Lab lab(scenario);
  lab.Nft(lab.Router(2), "table ip ztloss {\n"
                         "  chain pass { type filter hook forward priority 0; numgen random mod 100 < 20 drop; }\n"
                         "}\n");
  constexpr int kCycles = 300;
  const json out = Cycles(lab, {"-c", std::to_string(kCycles)}, {.timeout = 90s});
  ASSERT_EQ(out["cycles"], kCycles);
  const int hops = out["hops_discovered"];
  ASSERT_GE(hops, 5) << "the target is five hops away";
  const double expected = 36;
  const double threeSigmas = 3 * 100 * std::sqrt(0.36 * 0.64 / kCycles);
  for (int hop = 1; hop <= hops; ++hop) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    const json& stats = out["rows"][static_cast<size_t>(hop - 1)]["stats"];
    EXPECT_EQ(stats["sent"], kCycles);
    const double loss = stats["loss_percent"];
    if (hop <= 2)
      EXPECT_EQ(loss, 0);
    else
      EXPECT_NEAR(loss, expected, threeSigmas);
  }
}

TEST_F(RepeatLab, DelayedLinksGiveEachHopsAverageAndASilentRouterKeepsItsRowAtFullLoss) {
  // 5 ms each way on every link: hop K's round trip is 10 K ms. r2 never answers.
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  for (lab::RouterSpec& router : scenario.routers) router.delayMs = 5;
  scenario.target.delayMs = 5;
  scenario.routers[1].silent = true;
  lab::Lab lab(scenario);
  constexpr int kCycles = 60;
  const json out = Cycles(lab, {"-c", std::to_string(kCycles)}, {.timeout = 60s});
  ASSERT_EQ(out["cycles"], kCycles);
  ASSERT_EQ(out["hops_discovered"], 4);
  ASSERT_EQ(out["rows"].size(), 4u);
  for (int hop : {1, 3, 4}) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    const json& stats = out["rows"][static_cast<size_t>(hop - 1)]["stats"];
    EXPECT_EQ(stats["received"], kCycles);
    const double configured = 10.0 * hop;
    const double avg = stats["avg_ms"].get<double>();
    EXPECT_GE(avg, 0.95 * configured) << "no reply beats the links' delay";
    // The relays add their own copying to the configured delay, more on a busy machine; ping,
    // run right after over the same links, tells what the round trip really is.
    if (!kSanitized) {
      const double real = PingAverageMs(lab, hop == 4 ? lab.TargetAddress() : lab.RouterAddress(hop));
      ASSERT_FALSE(std::isnan(real)) << "ping gave no round trip";
      EXPECT_NEAR(avg, real, 0.1 * real) << "configured " << configured << " ms";
    }
    EXPECT_LE(stats["best_ms"].get<double>(), stats["avg_ms"].get<double>());
    EXPECT_GE(stats["worst_ms"].get<double>(), stats["avg_ms"].get<double>());
  }
  const json& silent = out["rows"][1];
  EXPECT_EQ(silent["ip"], "") << "the trace's blank row of the silent router stays, with its figures";
  EXPECT_EQ(silent["stats"]["sent"], kCycles);
  EXPECT_EQ(silent["stats"]["loss_percent"], 100);
  EXPECT_TRUE(silent["stats"]["avg_ms"].is_null());
  EXPECT_TRUE(silent["responders"].empty());
  EXPECT_EQ(out["rows"][3]["responders"], json::parse(R"([{"ip":")" + lab.TargetAddress() + R"(","host":null,"count":60}])"));
}

TEST_F(RepeatLab, ARouterAnsweringFromAnotherAddressIsLoggedAndBothAreListed) {
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  lab::Lab lab(scenario);
  // Midway, r2's way back to the client gets its other address as source: its time-exceeded
  // messages now come from there, as from another router.
  std::thread swap([&] {
    std::this_thread::sleep_for(2500ms);
    lab::RunIn("", {"ip", "-n", lab.Router(2), "route", "replace", "198.18.0.0/24", "via", lab::LinkAddress(1, false),
                    "src", lab::LinkAddress(2, false)});
  });
  // Ctrl-C ends the watch: the final figures are printed all the same.
  const json out = Cycles(lab, {"--watch"}, {.timeout = 30s, .interruptAfter = 5s}, 130);
  swap.join();
  ASSERT_TRUE(out.contains("rows")) << out;
  EXPECT_GT(out["cycles"].get<int>(), 20);
  const json& responders = out["rows"][1]["responders"];
  ASSERT_EQ(responders.size(), 2u) << responders;
  std::vector<std::string> addresses = {responders[0]["ip"], responders[1]["ip"]};
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{lab.RouterAddress(2), lab::LinkAddress(2, false)}));
  int changes = 0;
  for (const json& line : out["log"]) {
    if (line["type"] != 5) continue;
    ++changes;
    EXPECT_EQ(line["text"].get<std::string>().rfind("Route changed at Hop #2: " + lab.RouterAddress(2) + " -> " +
                                                        lab::LinkAddress(2, false) + " at 20",
                                                    0),
              0u)
        << line;
  }
  EXPECT_EQ(changes, 1);
  for (const char* field : {"started", "ended"}) {
    const std::string stamp = out[field];
    EXPECT_EQ(stamp.size(), 20u) << stamp;  // 2026-12-13T11:59:01Z
    EXPECT_EQ(stamp.back(), 'Z');
  }
}

TEST_F(RepeatLab, OptionsOutOfPlaceAreUsageErrorsAndEveryOutputHasItsShape) {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  lab::Lab lab(scenario);
  const std::string target = lab.TargetAddress();
  lab.AllowPingGroup(lab.Client());
  struct Refusal {
    std::vector<std::string> args;
    bool unprivileged;
    std::string said;  // part of the message on stderr
  };
  const Refusal refusals[] = {
      {{"-i", "0.5"}, false, "need -c COUNT or --watch"},
      {{"--timeout", "3"}, false, "need -c COUNT or --watch"},
      {{"-c", "0"}, false, "-c needs a count of 1 or more"},
      {{"-c", "3", "-i", "0"}, false, "-i needs"},
      {{"--watch", "--timeout", "0"}, false, "--timeout needs"},
      {{"-c", "3", "-i", "0.1"}, true, "below 0.2 seconds needs root"},
      {{"-c", "3", "--watch"}, false, "excludes"},
      {{"--json", "--csv"}, false, "excludes"},
  };
  for (const Refusal& refusal : refusals) {
    std::vector<std::string> argv = {kProgram, "-n"};
    argv.insert(argv.end(), refusal.args.begin(), refusal.args.end());
    argv.push_back(target);
    const lab::CommandResult result = lab.RunInClient(argv, {.unprivileged = refusal.unprivileged});
    SCOPED_TRACE(argv[2] + " " + argv[3]);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find(refusal.said), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }

  // CSV of a trace without cycles: the trace's cells, the figures' cells empty.
  const lab::CommandResult plain = lab.RunInClient({kProgram, "-n", "--csv", target});
  EXPECT_EQ(plain.exitStatus, 0) << plain.err;
  const std::string header =
      "hop,ip,host,time,loss_percent,sent,received,last_ms,avg_ms,best_ms,worst_ms,stdev_ms,jitter_ms,worst_jitter_ms\n";
  EXPECT_EQ(plain.out.rfind(header + "1," + lab.RouterAddress(1) + ",,", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find("\n2," + target + ",,"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.substr(plain.out.size() - 11), ",,,,,,,,,,\n") << plain.out;

  // With cycles: the figures, 3 sent everywhere and nothing lost.
  const lab::CommandResult cycles = lab.RunInClient({kProgram, "-n", "--csv", "-c", "3", "-i", "0.05", target});
  EXPECT_EQ(cycles.exitStatus, 0) << cycles.err;
  EXPECT_NE(cycles.out.find("\n2," + target + ",,"), std::string::npos) << cycles.out;
  EXPECT_NE(cycles.out.find(",0.0,3,3,"), std::string::npos) << cycles.out;

  // A person's output off a terminal: the trace as ever, then the final table, no live frames.
  const lab::CommandResult human = lab.RunInClient({kProgram, "-n", "-c", "3", "-i", "0.05", target});
  EXPECT_EQ(human.exitStatus, 0) << human.err;
  EXPECT_NE(human.out.find("Trace Completed\nHop  IP"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("\n3 cycles every 0.05 s:\nHop  Host/IP"), std::string::npos) << human.out;
  EXPECT_EQ(human.out.find('\033'), std::string::npos) << "no terminal, no escape sequences";

  // On a terminal: the live table on the alternate screen, the final output after leaving it.
  const lab::CommandResult tty = lab.RunInClient(
      {"script", "-qec", kProgram + " -n -c 20 -i 0.05 " + target, "/dev/null"}, {.timeout = 30s});
  EXPECT_EQ(tty.exitStatus, 0) << tty.err;
  const size_t enter = tty.out.find("\033[?1049h");
  const size_t leave = tty.out.find("\033[?1049l");
  ASSERT_NE(enter, std::string::npos) << tty.out;
  ASSERT_NE(leave, std::string::npos) << tty.out;
  EXPECT_LT(enter, tty.out.find("Hop  Host/IP"));
  EXPECT_GT(tty.out.find("Trace Completed"), leave) << "the final output stays on the normal screen";
  EXPECT_NE(tty.out.find("20 cycles every 0.05 s:", leave), std::string::npos) << tty.out;
}

}  // namespace
