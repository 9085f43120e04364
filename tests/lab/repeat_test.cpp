// `zentiq-trace -c/--watch` in lab routes: the figures of the cycles after a trace against what
// the lab was built to do (a lossy link, delayed links, a silent router, a router whose answers
// start coming from another address). Root runs them at a short interval to keep them brief.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

class RepeatLab : public lab::LabTest {};

// `zentiq-trace --json -n -i 0.05 --timeout 0.5 ARGS TARGET` in the client; its JSON object.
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
    EXPECT_NEAR(stats["avg_ms"].get<double>(), 10.0 * hop, hop);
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

}  // namespace
