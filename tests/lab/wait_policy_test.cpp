// zentiq-trace -w MAX,HERE,NEAR over real routes: silent routers are given up on as soon as the
// hops beyond them have answered, and every row is what the trace shows without -w.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
const std::string kForger = std::string(ZT_BIN_DIR) + "/icmp_forger";

// The trace's JSON; `wall`, when given, receives how long the program ran.
json Trace(const lab::Lab& lab, const std::vector<std::string>& options,
           std::chrono::duration<double, std::milli>* wall = nullptr) {
  std::vector<std::string> argv = {kProgram, "--json", "-n"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(lab.TargetAddress());
  lab::RunOptions run;
  run.timeout = 40s;
  const lab::CommandResult result = lab.RunInClient(argv, run);
  if (wall) *wall = result.wall;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  json out = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.out << result.err;
  return out;
}

// The addresses of the rows: a silent router's row is blank, the target's is last.
std::vector<std::string> Addresses(const json& out) {
  std::vector<std::string> addresses;
  for (const json& row : out["rows"]) addresses.push_back(row["ip"]);
  return addresses;
}

int CountLog(const json& out, const std::string& text) {
  int n = 0;
  for (const json& line : out["log"]) n += line["text"] == text;
  return n;
}

class WaitPolicyLab : public lab::LabTest {};

TEST_F(WaitPolicyLab, SilentRoutersAreGivenUpOnAndEveryRowStaysAsItWas) {
  struct Case {
    const char* what;
    std::vector<int> silent;
  };
  const Case cases[] = {{"a silent middle router", {3}}, {"two silent routers", {2, 4}}, {"a silent first router", {1}}};
  for (const Case& c : cases) {
    lab::LabScenario scenario;
    scenario.routers.resize(5);
    for (int k : c.silent) scenario.routers[static_cast<size_t>(k - 1)].silent = true;
    lab::Lab lab(scenario);
    std::vector<std::string> expected;
    for (int k = 1; k <= 5; ++k) {
      const bool silent = std::find(c.silent.begin(), c.silent.end(), k) != c.silent.end();
      expected.push_back(silent ? "" : lab.RouterAddress(k));
    }
    expected.push_back(lab.TargetAddress());
    const json out = Trace(lab, {"-w", "5,3,10"});
    EXPECT_EQ(out["finish_status"], 0) << c.what;
    EXPECT_EQ(Addresses(out), expected) << c.what;
    // A router given up on is a router that timed out, reported once.
    EXPECT_EQ(CountLog(out, "Time out!"), static_cast<int>(c.silent.size())) << c.what;
  }
}

TEST_F(WaitPolicyLab, ALateRouterIsShownWhenNearAllowsItsDelay) {
  // Every hop is 10 ms away (5 ms each way on the first link); r2 answers 800 ms late: its own
  // time-exceeded messages (sent with a time-to-live of its own) are dropped, and the forger
  // sends each one again, 800 ms after the probe came. The margins are wide, so that a busy
  // machine cannot turn one case into the other.
  lab::LabScenario scenario;
  scenario.routers.resize(4);
  scenario.routers[0].delayMs = 5;
  lab::Lab lab(scenario);
  lab::RunIn(lab.Router(2), {"sysctl", "-qw", "net.ipv4.ip_default_ttl=100"});
  lab.Nft(lab.Router(2), "table ip slow {\n chain out {\n type filter hook output priority 0;\n"
                         " icmp type time-exceeded ip ttl 100 drop\n }\n}\n");
  lab.StartIn(lab.Router(2), {kForger, "left", lab.RouterAddress(2), "1000", "60", "late", "800"});
  std::this_thread::sleep_for(200ms);  // the forger is listening

  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool shown;
  };
  const Case cases[] = {
      {"without -w", {}, true},
      {"NEAR 150 waits 1.5 s", {"-w", "5,3,150"}, true},
      {"NEAR 5 waits 50 ms", {"-w", "5,3,5"}, false},
  };
  for (const Case& c : cases) {
    const json out = Trace(lab, c.options);
    ASSERT_EQ(out["rows"].size(), 5u) << c.what << out["rows"];
    EXPECT_EQ(out["rows"][1]["ip"], c.shown ? lab.RouterAddress(2) : "") << c.what << out["rows"];
    for (int k : {1, 3, 4}) EXPECT_EQ(out["rows"][k - 1]["ip"], lab.RouterAddress(k)) << c.what;
    EXPECT_EQ(out["rows"][4]["ip"], lab.TargetAddress()) << c.what;
  }
}

TEST_F(WaitPolicyLab, ALateAnswerToTheFirstAttemptCountsWhileTheOthersWait) {
  // As above, r2 answers 800 ms late; and r1 lets only the first request for r2 through (the
  // first to reach it: the first one sent), so that the hop's only answer is the first attempt's,
  // arriving long after every attempt went out.
  lab::LabScenario scenario;
  scenario.routers.resize(4);
  scenario.routers[0].delayMs = 5;
  lab::Lab lab(scenario);
  lab::RunIn(lab.Router(2), {"sysctl", "-qw", "net.ipv4.ip_default_ttl=100"});
  lab.Nft(lab.Router(2),
          "table ip slow {\n chain out {\n type filter hook output priority 0;\n"
          " icmp type time-exceeded ip ttl 100 drop\n }\n}\n");
  lab.StartIn(lab.Router(2), {kForger, "left", lab.RouterAddress(2), "1000", "60", "late", "800"});
  // In r1's forward hook the time-to-live is already decremented: 1 is a request that expires in r2.
  lab.Nft(lab.Router(1),
          "table ip first {\n chain forwarded {\n type filter hook forward priority 0;\n"
          " icmp type echo-request ip ttl 1 limit rate over 1/hour burst 1 packets drop\n }\n}\n");
  std::this_thread::sleep_for(200ms);  // the forger is listening

  const json out = Trace(lab, {"-w", "5,3,150"});
  ASSERT_EQ(out["rows"].size(), 5u) << out["rows"];
  EXPECT_EQ(out["rows"][1]["ip"], lab.RouterAddress(2)) << out["rows"];
  EXPECT_EQ(CountLog(out, "Time out!"), 0) << out["log"];
  // Its round trip is the late one: no other attempt was answered.
  const int rtt = std::stoi(out["rows"][1]["time"].get<std::string>());
  EXPECT_GE(rtt, 800) << out["rows"][1];
  EXPECT_LT(rtt, 1500) << out["rows"][1];
}

TEST_F(WaitPolicyLab, BeyondASilentTargetAHopWaitsMaxOnceForAllItsAttempts) {
  // Nothing answers beyond r3: every hop from 4 on times out after MAX, 2 s. Attempts that waited
  // in turn would take three times that; the bound leaves room for a slow sanitizer build on a
  // busy machine.
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  scenario.target.ignoresEcho = true;
  lab::Lab lab(scenario);
  std::chrono::duration<double, std::milli> wall{};
  const json out = Trace(lab, {"-w", "2"}, &wall);
  EXPECT_EQ(out["finish_status"], 0);
  const std::vector<std::string> addresses = Addresses(out);
  ASSERT_GE(addresses.size(), 3u) << out["rows"];
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(addresses[static_cast<size_t>(k - 1)], lab.RouterAddress(k));
  EXPECT_EQ(CountLog(out, "Time out!"), 27) << out["log"];
  EXPECT_GE(wall.count(), 2000);
  EXPECT_LT(wall.count(), 4500);
}

TEST_F(WaitPolicyLab, MalformedPoliciesAreRefusedBeforeAnyProbe) {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  lab::Lab lab(scenario);
  for (const char* policy : {"0", "9", "x", "1,2,3,4", "-1", "1,,2", "1e3"}) {
    const lab::CommandResult result = lab.RunInClient({kProgram, "-n", "-w", policy, lab.TargetAddress()});
    EXPECT_EQ(result.exitStatus, 2) << policy;
    EXPECT_NE(result.err.find("-w"), std::string::npos) << policy << ": " << result.err;
    EXPECT_EQ(result.out, "") << policy;
  }
}

}  // namespace
