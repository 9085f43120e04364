// The real `zentiq-trace --json` on a hostile network. A router on the path forges ICMP towards
// the client for every probe it sees (tests/tools/icmp_forger), before the genuine answers come
// back over a slow link; a DNS server of our own (tests/tools/dns_mischief) answers with the
// wrong ID first, far beyond 512 bytes, or only every other query. Each trace must still show
// exactly the route, or exactly the handling its case names.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
const std::string kForger = std::string(ZT_BIN_DIR) + "/icmp_forger";
const std::string kDnsServer = std::string(ZT_BIN_DIR) + "/dns_mischief";
constexpr char kThirdAddress[] = "198.18.250.1";  // no node of the lab

std::string RouterName(int k) { return "r" + std::to_string(k) + ".lab.test"; }
constexpr char kTargetName[] = "target.lab.test";
constexpr int kRouters = 4;

// r1 -> (slow link) -> r2 -> r3 -> r4 -> target, every node named. The slow link lets whatever r1
// forges reach the client before the genuine answers from r2 on.
lab::LabScenario SlowChain() {
  lab::LabScenario scenario;
  scenario.routers.resize(kRouters);
  for (int k = 1; k <= kRouters; ++k) scenario.routers[static_cast<size_t>(k - 1)].ptrName = RouterName(k);
  scenario.routers[1].delayMs = 40;
  scenario.target.ptrName = kTargetName;
  return scenario;
}

json Trace(const lab::Lab& lab, const std::string& dns) {
  lab::RunOptions options;
  options.timeout = 40s;
  lab::CommandResult result = lab.RunInClient({kProgram, "--json", "--dns", dns, lab.TargetAddress()}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
  json out = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.out << result.err;
  return out;
}

// The last line a background tool printed, as JSON.
json LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return json::parse(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1), nullptr, false);
}

// Waits (bounded) until a background tool has printed `word`.
void AwaitOutput(lab::BackgroundProcess& process, const std::string& word) {
  for (int i = 0; i < 300 && process.Output().find(word) == std::string::npos; ++i) {
    ASSERT_TRUE(process.Running()) << process.Output();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(process.Output().find(word), std::string::npos) << process.Output();
}

// The whole route, each hop with its name, the target in the last row.
void ExpectTheRoute(const lab::Lab& lab, const json& out, const std::vector<std::string>& names = {}) {
  EXPECT_EQ(out["finish_status"], 0);
  ASSERT_EQ(out["rows"].size(), static_cast<size_t>(kRouters + 1)) << out["rows"];
  for (int k = 1; k <= kRouters + 1; ++k) {
    const json& row = out["rows"][k - 1];
    EXPECT_EQ(row["hop"], std::to_string(k));
    EXPECT_EQ(row["ip"], k <= kRouters ? lab.RouterAddress(k) : lab.TargetAddress()) << out["rows"];
    const std::string name = k <= kRouters ? RouterName(k) : kTargetName;
    EXPECT_EQ(row["host"], names.empty() ? name : names[static_cast<size_t>(k - 1)]) << out["rows"];
  }
}

std::vector<std::string> ErrorLines(const json& out) {
  std::vector<std::string> lines;
  for (const json& line : out["log"])
    if (line["type"] == 3) lines.push_back(line["text"]);
  return lines;
}

class HostileLab : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

// The lab's names, from a DNS server of our own in the client namespace that behaves.
std::vector<std::string> NameArguments(const lab::Lab& lab) {
  std::vector<std::string> records;
  for (const auto& [ip, name] : lab.PtrRecords()) records.push_back(ip + "=" + name);
  return records;
}

lab::BackgroundProcess& StartDns(lab::Lab& lab, const std::string& mischief, int port) {
  std::vector<std::string> argv = {kDnsServer, "127.0.0.1", std::to_string(port), mischief, "2000", "60"};
  for (const std::string& record : NameArguments(lab)) argv.push_back(record);
  lab::BackgroundProcess& server = lab.StartIn(lab.Client(), argv);
  AwaitOutput(server, "ready");
  return server;
}

struct ForgeryCase {
  std::string kinds;
  std::string what;
  int probesAtLeast = 30;  // echo requests the forger saw: one per hop when nothing is lost
  int probesAtMost = 30;
};

// Every forgery that is about some other probe than the hop's own, or cannot be shown to be
// about it, is passed over: the route comes out exactly as without the forger, without a single
// time-out. A redirect quoting the hop's own probe ends that one exchange ("Non-echo type
// response received"), and the hop probes again.
TEST_F(HostileLab, ForgedIcmpLeavesTheRouteAsItIs) {
  const std::vector<ForgeryCase> cases = {
      {"other-seq,other-id,unreach-other", "time exceeded and unreachable quoting another probe"},
      {"truncated", "quotes cut short, or with no quote"},
      {"third-echo", "echo replies and requests from a third address"},
      // Hops 2 to 30 hear their redirect before their answer, and probe again.
      {"redirect", "a redirect about each hop's own first probe", 59, 60},
      {"foreign", "other types about nothing of ours"},
      {"flood", "a flood of unrelated ICMP"},
  };
  lab::Lab lab(SlowChain());
  StartDns(lab, "none", 53);
  long total = 0;
  for (const ForgeryCase& c : cases) {
    SCOPED_TRACE(c.what);
    lab::BackgroundProcess forger(lab.Router(1), {kForger, "left", kThirdAddress, "5000", "30", c.kinds});
    AwaitOutput(forger, "ready");
    const auto start = Clock::now();
    const json out = Trace(lab, "127.0.0.1");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    forger.Stop();
    const json forged = LastLine(forger.Output());
    ASSERT_TRUE(forged.contains("forged")) << forger.Output();
    EXPECT_GT(forged["forged"].get<long>(), 0) << forged;
    total += forged["forged"].get<long>();
    EXPECT_GE(forged["requests"], c.probesAtLeast) << forged;
    EXPECT_LE(forged["requests"], c.probesAtMost) << forged;
    std::cout << c.what << ": " << forged.dump() << "; trace " << took.count() << " ms, " << out["rows"].size()
              << " rows, " << ErrorLines(out).size() << " error lines" << std::endl;
    ExpectTheRoute(lab, out);
    EXPECT_EQ(ErrorLines(out), std::vector<std::string>()) << c.what;
  }
  std::cout << total << " forged datagrams in all" << std::endl;
}

}  // namespace
