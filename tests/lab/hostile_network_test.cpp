// The real `zentiq-trace --json` on a hostile network. A router on the path forges ICMP towards
// the client for every probe it sees (tests/tools/icmp_forger), before the genuine answers come
// back over a slow link; a DNS server of our own (tests/tools/dns_mischief) answers with the
// wrong ID first, far beyond 512 bytes, or only every other query. Each trace must still show
// exactly the route, or exactly the handling its case names.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
const std::string kForger = std::string(ZT_BIN_DIR) + "/icmp_forger";
const std::string kDnsServer = std::string(ZT_BIN_DIR) + "/dns_mischief";
constexpr char kThirdAddress[] = "198.18.250.1";  // no node of the lab

using lab::kTargetName;
using lab::RouterName;
constexpr int kRouters = 4;

// r1 -> (slow link) -> r2 -> r3 -> r4 -> target, every node named. The slow link lets whatever r1
// forges reach the client before the genuine answers from r2 on.
lab::LabScenario SlowChain() {
  lab::LabScenario scenario = lab::NamedChain(kRouters);
  scenario.routers[1].delayMs = 40;
  return scenario;
}

json Trace(const lab::Lab& lab, const std::string& dns, bool unprivileged = false) {
  lab::RunOptions options;
  options.timeout = 40s;
  options.unprivileged = unprivileged;
  return lab::RunForJson(lab, {kProgram, "--json", "--dns", dns, lab.TargetAddress()}, options);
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

class HostileLab : public lab::LabTest {};

// The lab's names, from a DNS server of our own in the client namespace that behaves.
std::vector<std::string> NameArguments(const lab::Lab& lab) {
  std::vector<std::string> records;
  for (const auto& [ip, name] : lab.PtrRecords()) records.push_back(ip + "=" + name);
  return records;
}

std::vector<std::string> DnsServerCommand(const lab::Lab& lab, const std::string& mischief) {
  std::vector<std::string> argv = {kDnsServer, "127.0.0.1", "53", mischief, "2000", "60"};
  for (const std::string& record : NameArguments(lab)) argv.push_back(record);
  return argv;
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
      // Hops 2 to 30 hear their redirect before their answer (as long as the forger keeps up)
      // and probe again.
      {"redirect", "a redirect about each hop's own first probe", 31, 60},
      {"foreign", "other types about nothing of ours"},
      {"flood", "a flood of unrelated ICMP"},
  };
  lab::Lab lab(SlowChain());
  AwaitOutput(lab.StartIn(lab.Client(), DnsServerCommand(lab, "none")), "ready");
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

// Without privilege the trace uses ICMP datagram sockets, whose kernel hands each socket only
// what quotes or answers its own identifier: of all the forgeries at once only the redirects
// about its own probes reach it (from the error queue), with the same handling as above.
TEST_F(HostileLab, ForgedIcmpLeavesTheRouteAsItIsOnDatagramSockets) {
  lab::Lab lab(SlowChain());
  lab.AllowPingGroup(lab.Client());
  AwaitOutput(lab.StartIn(lab.Client(), DnsServerCommand(lab, "none")), "ready");
  lab::BackgroundProcess forger(lab.Router(1), {kForger, "left", kThirdAddress, "5000", "30",
                                                "other-seq,other-id,unreach-other,truncated,third-echo,redirect,foreign,flood"});
  AwaitOutput(forger, "ready");
  const json out = Trace(lab, "127.0.0.1", true);
  forger.Stop();
  const json forged = LastLine(forger.Output());
  ASSERT_TRUE(forged.contains("forged")) << forger.Output();
  std::cout << "datagram sockets, every kind at once: " << forged.dump() << "; " << out["rows"].size() << " rows, "
            << ErrorLines(out).size() << " error lines" << std::endl;
  EXPECT_GT(forged["forged"].get<long>(), 1000) << forged;
  EXPECT_GT(forged["requests"], 30) << forged;  // redirected hops probed again
  ExpectTheRoute(lab, out);
  EXPECT_EQ(ErrorLines(out), std::vector<std::string>());
}

struct DnsCase {
  std::string mischief;
  std::string what;
};

// Every hop's reverse lookup meets the server's mischief. An answer under another ID is refused
// ("Invalid Header Id"), and the next attempt reads the true answer; an unanswered query times
// out, and the next one is answered; answers of 4 KB fit the resolver's 8192 bytes. So every name
// arrives, and the log holds no error.
TEST_F(HostileLab, DnsMischiefStillNamesEveryHop) {
  const std::vector<DnsCase> cases = {
      {"wrong-id-first", "every answer preceded by one with another ID"},
      {"large", "answers of about 4 KB"},
      {"every-other", "only every other query of each client answered"},
  };
  lab::Lab lab(SlowChain());
  for (const DnsCase& c : cases) {
    SCOPED_TRACE(c.what);
    lab::BackgroundProcess server(lab.Client(), DnsServerCommand(lab, c.mischief));
    AwaitOutput(server, "ready");
    const auto start = Clock::now();
    const json out = Trace(lab, "127.0.0.1");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    server.Stop();
    const json served = LastLine(server.Output());
    ASSERT_TRUE(served.contains("queries")) << server.Output();
    std::cout << c.what << ": " << served.dump() << "; trace " << took.count() << " ms, " << out["rows"].size()
              << " rows, " << ErrorLines(out).size() << " error lines" << std::endl;
    ExpectTheRoute(lab, out);
    EXPECT_EQ(ErrorLines(out), std::vector<std::string>());
    // Five lookups: four routers and the target.
    const std::map<std::string, std::pair<std::string, long>> proof = {
        {"wrong-id-first", {"wrong_id", 5}}, {"large", {"largest", 3500}}, {"every-other", {"dropped", 5}}};
    const auto& [figure, least] = proof.at(c.mischief);
    EXPECT_GE(served[figure].get<long>(), least) << served;
  }
}

// Answers of about 20 KB do not fit the resolver's buffer: each receive fails ("Message too
// long"), which is a failed lookup like a refused one: after three the hop is named "unknown"
// with the red cross, and the log says so once per hop. The route itself stands.
TEST_F(HostileLab, DnsAnswersBeyondTheBufferFailTheLookupsOnly) {
  lab::Lab lab(SlowChain());
  lab::BackgroundProcess server(lab.Client(), DnsServerCommand(lab, "huge"));
  AwaitOutput(server, "ready");
  const json out = Trace(lab, "127.0.0.1");
  server.Stop();
  const json served = LastLine(server.Output());
  std::cout << "answers beyond the buffer: " << served.dump() << std::endl;
  EXPECT_GT(served["largest"].get<long>(), 8192) << served;
  ExpectTheRoute(lab, out, std::vector<std::string>(kRouters + 1, "unknown"));
  for (int k = 1; k <= kRouters + 1; ++k) EXPECT_EQ(out["rows"][k - 1]["host_icon"], 2);
  int failures = 0;
  for (const std::string& line : ErrorLines(out)) {
    EXPECT_TRUE(line.starts_with("Failed to resolve Hop#")) << line;
    ++failures;
  }
  EXPECT_EQ(failures, kRouters + 1);
}

}  // namespace
