// The real `zentiq-trace` over IPv6 in dual-stack lab routes (2001:2::/48) with a real dnsmasq for
// AAAA and ip6.arpa names: the same rows as its IPv4 twin, as root (raw ICMPv6) and as nobody
// (ICMPv6 datagram socket), and the same hops as `traceroute -6 -I`.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_dns_support.h"
#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
constexpr char kOnlyIPv6Name[] = "six.lab.test";

json Trace(const lab::Lab& lab, std::vector<std::string> args, bool unprivileged = false, int expectedStatus = 0) {
  std::vector<std::string> argv = {kProgram, "--json"};
  argv.insert(argv.end(), args.begin(), args.end());
  lab::RunOptions options;
  options.timeout = 60s;
  options.unprivileged = unprivileged;
  lab::CommandResult result = lab.RunInClient(argv, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, expectedStatus) << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
  json out = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.out << result.err;
  return out;
}

// The rows with every IPv6 lab address spelt as its IPv4 twin, and without times, which the network
// decides; so an IPv6 trace's table can be compared with the IPv4 trace of the same route.
json AsIPv4Rows(const lab::Lab& lab, json rows) {
  std::map<std::string, std::string> twins = {{"::", "0.0.0.0"}};
  for (int k = 1; k <= lab.RouterCount(); ++k) twins[lab.RouterAddress6(k)] = lab.RouterAddress(k);
  twins[lab.TargetAddress6()] = lab.TargetAddress();
  for (json& row : rows) {
    const std::string ip = row["ip"];
    if (twins.count(ip)) row["ip"] = twins[ip];
    row.erase("time");
  }
  return rows;
}

json Timeless(json rows) {
  for (json& row : rows) row.erase("time");
  return rows;
}

class Ipv6Lab : public lab::LabTest {};

lab::LabScenario DualStack(lab::LabScenario scenario) {
  scenario.ipv6 = true;
  return scenario;
}

// Names, a silent router and a router without a PTR record: the IPv6 table is the IPv4 one with
// the IPv6 addresses, as root (raw sockets) and as an ordinary user (datagram sockets).
TEST_F(Ipv6Lab, ARouteWithNamesASilentRouterAndAFailingPtrMatchesItsIPv4Twin) {
  lab::LabScenario scenario = DualStack(lab::NamedChain(5, {4}));
  scenario.routers[1].silent = true;  // r2
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  lab.AllowPingGroup(lab.Client());

  const json v4 = Trace(lab, {lab.TargetAddress()});
  const json v6 = Trace(lab, {lab.TargetAddress6()});
  EXPECT_EQ(v6["host"], lab.TargetAddress6());
  EXPECT_EQ(v6["display"], "http://[" + lab.TargetAddress6() + "]/");
  EXPECT_EQ(v6["finish_status"], 0);
  EXPECT_EQ(v6["hops_discovered"], 6);
  ASSERT_EQ(v6["rows"].size(), 6u) << v6["rows"];
  EXPECT_EQ(v6["rows"][0]["ip"], lab.RouterAddress6(1));
  EXPECT_EQ(v6["rows"][0]["host"], lab::RouterName(1));
  EXPECT_EQ(v6["rows"][1]["ip"], "");
  EXPECT_EQ(v6["rows"][3]["host"], "unknown");
  EXPECT_EQ(v6["rows"][5]["ip"], lab.TargetAddress6());
  EXPECT_EQ(v6["rows"][5]["host"], lab::kTargetName);
  EXPECT_EQ(AsIPv4Rows(lab, v6["rows"]), Timeless(v4["rows"]));
  EXPECT_EQ(v6["log"].front(), (json{{"type", 4}, {"text", "Starting Trace for " + lab.TargetAddress6() + "..."}}));
  bool resolvedUnderIp6Arpa = false;
  for (const json& line : v6["log"])
    resolvedUnderIp6Arpa |= line["text"] == "Resolved Hop #3 (" + lab.RouterAddress6(3) + ") as " + lab::RouterName(3);
  EXPECT_TRUE(resolvedUnderIp6Arpa) << v6["log"];

  const json unprivileged = Trace(lab, {lab.TargetAddress6()}, true);
  EXPECT_EQ(Timeless(unprivileged["rows"]), Timeless(v6["rows"]));
}

TEST_F(Ipv6Lab, AnUnreachableAnswerEndsTheRouteAndATargetDroppingEchoTimesOut) {
  lab::LabScenario scenario = DualStack(lab::NamedChain(4));
  scenario.routers[2].unreachable = true;  // r3
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  lab.AllowPingGroup(lab.Client());
  for (bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "datagram socket" : "raw socket");
    const json v6 = Trace(lab, {"-n", lab.TargetAddress6()}, unprivileged);
    const json v4 = Trace(lab, {"-n", lab.TargetAddress()}, unprivileged);
    EXPECT_EQ(v6["hops_discovered"], 3);
    ASSERT_EQ(v6["rows"].size(), 3u) << v6["rows"];
    EXPECT_EQ(v6["rows"][2]["ip"], lab.RouterAddress6(3));
    EXPECT_EQ(AsIPv4Rows(lab, v6["rows"]), Timeless(v4["rows"]));
    int unreachable = 0;
    for (const json& line : v6["log"]) unreachable += line["text"] == "Destination network unreachable!";
    EXPECT_GE(unreachable, 1);
  }

  lab::LabScenario silentTarget = DualStack(lab::NamedChain(2));
  silentTarget.target.ignoresEcho = true;
  lab::Lab quiet(silentTarget);
  const json v6 = Trace(quiet, {"-n", "-m", "6", "-P", "6", "-w", "1", quiet.TargetAddress6()});
  const json v4 = Trace(quiet, {"-n", "-m", "6", "-P", "6", "-w", "1", quiet.TargetAddress()});
  ASSERT_GE(v6["rows"].size(), 2u) << v6;
  EXPECT_EQ(v6["rows"][0]["ip"], quiet.RouterAddress6(1));
  EXPECT_EQ(v6["rows"][1]["ip"], quiet.RouterAddress6(2));
  EXPECT_EQ(AsIPv4Rows(quiet, v6["rows"]), Timeless(v4["rows"]));
}

// A name with only an AAAA record is traced over IPv6; one with both over IPv4 as ever, unless -6.
TEST_F(Ipv6Lab, TheFamilyOfANameFollowsItsRecordsAndTheOptions) {
  lab::Lab lab(DualStack(lab::NamedChain(2)));
  lab::StartLabDns(lab, {{kOnlyIPv6Name, lab.TargetAddress6()}});
  struct Case {
    std::vector<std::string> args;
    std::string host;
  };
  const Case cases[] = {
      {{"-n", kOnlyIPv6Name}, lab.TargetAddress6()},
      {{"-n", lab::kTargetName}, lab.TargetAddress()},
      {{"-n", "-6", lab::kTargetName}, lab.TargetAddress6()},
      {{"-n", "-4", lab::kTargetName}, lab.TargetAddress()},
      {{"-n", "http://[" + lab.TargetAddress6() + "]:8080/"}, lab.TargetAddress6()},
  };
  for (const Case& c : cases) {
    const json out = Trace(lab, c.args);
    EXPECT_EQ(out["host"], c.host) << c.args.back();
    ASSERT_EQ(out["rows"].size(), 3u) << c.args.back();
    EXPECT_EQ(out["rows"][2]["ip"], c.host);
  }
  // An address of the other family than asked for is a usage error; a name without one is unknown.
  lab::CommandResult refused = lab.RunInClient({kProgram, "-n", "-4", lab.TargetAddress6()});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err, "-4 cannot trace the address of the other family: " + lab.TargetAddress6() + "\n");
  const json unknown = Trace(lab, {"-n", "-4", kOnlyIPv6Name}, false, 1);
  EXPECT_EQ(unknown["log"][0]["text"], std::string("Host ") + kOnlyIPv6Name + " is unknown!");
}

// The DNS server itself over IPv6, and the query subcommand's AAAA and ip6.arpa.
TEST_F(Ipv6Lab, NamesComeFromAnIPv6DnsServerAndQueryDecodesAaaaAndReversesIPv6) {
  lab::Lab lab(DualStack(lab::NamedChain(2)));
  lab::StartLabDns(lab);
  const json out = Trace(lab, {"--dns", "[::1]:53", lab.TargetAddress6()});
  EXPECT_EQ(out["dns_server"], "::1");
  ASSERT_EQ(out["rows"].size(), 3u);
  EXPECT_EQ(out["rows"][0]["host"], lab::RouterName(1));
  EXPECT_EQ(out["rows"][2]["host"], lab::kTargetName);

  lab::CommandResult aaaa = lab.RunInClient({kProgram, "query", "-s", "[::1]", "-t", "AAAA", lab::kTargetName});
  EXPECT_EQ(aaaa.exitStatus, 0) << aaaa.err;
  EXPECT_NE(aaaa.out.find("\tAAAA\t" + lab.TargetAddress6() + "\n"), std::string::npos) << aaaa.out;
  lab::CommandResult ptr = lab.RunInClient({kProgram, "query", "-s", "::1", "-t", "PTR", lab.RouterAddress6(2)});
  EXPECT_EQ(ptr.exitStatus, 0) << ptr.err;
  EXPECT_NE(ptr.out.find(".ip6.arpa.\t"), std::string::npos) << ptr.out;
  EXPECT_NE(ptr.out.find("\tPTR\t" + lab::RouterName(2) + ".\n"), std::string::npos) << ptr.out;
}

TEST_F(Ipv6Lab, ProbeAnswersForIPv6WithEitherSocket) {
  lab::Lab lab(DualStack(lab::NamedChain(2)));
  lab.AllowPingGroup(lab.Client());
  for (bool unprivileged : {false, true}) {
    lab::RunOptions options;
    options.unprivileged = unprivileged;
    const json hop = lab::RunForJson(lab, {kProgram, "probe", "--json", "--ttl", "2", lab.TargetAddress6()}, options);
    EXPECT_EQ(hop["Status"], "icTtlExpired");
    EXPECT_EQ(hop["FromAddress"], lab.RouterAddress6(2));
    EXPECT_EQ(hop["IcmpType"], 3);
    EXPECT_EQ(hop["socket"], unprivileged ? "dgram" : "raw");
    const json reached = lab::RunForJson(lab, {kProgram, "probe", "--json", lab.TargetAddress6()}, options);
    EXPECT_EQ(reached["Status"], "icEchoReply");
    EXPECT_EQ(reached["FromAddress"], lab.TargetAddress6());
    EXPECT_EQ(reached["IcmpType"], 129);
  }
}

// Cycles after the trace probe the same IPv6 hops: every hop answers every cycle.
TEST_F(Ipv6Lab, CyclesAfterTheTraceProbeTheIPv6Hops) {
  lab::Lab lab(DualStack(lab::NamedChain(2)));
  lab::RunOptions options;
  options.timeout = 30s;
  lab::CommandResult result =
      lab.RunInClient({kProgram, "-n", "-c", "3", "-i", "0.2", "--csv", lab.TargetAddress6()}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  ASSERT_TRUE(line.starts_with("hop,ip,host,time,loss_percent,sent,received,")) << line;
  const std::vector<std::string> addresses = {lab.RouterAddress6(1), lab.RouterAddress6(2), lab.TargetAddress6()};
  for (const std::string& address : addresses) {
    ASSERT_TRUE(std::getline(lines, line)) << result.out;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 7u) << line;
    EXPECT_EQ(cells[1], address);
    EXPECT_EQ(cells[4], "0.0") << line;        // no loss
    EXPECT_EQ(cells[5], "3") << line;          // three cycles, each answered
    EXPECT_EQ(cells[6], "3") << line;
  }
}

// Without any IPv6 route the trace ends at once with the reason, instead of thirty hop threads
// that die and a wave that waits out its 25 s.
TEST_F(Ipv6Lab, AnIPv6TargetWithoutARouteEndsAtOnceWithTheReason) {
  lab::Lab lab(lab::NamedChain(1));  // IPv4 only: the client has no IPv6 route at all
  lab::RunOptions options;
  options.timeout = 10s;
  const auto before = std::chrono::steady_clock::now();
  lab::CommandResult result = lab.RunInClient({kProgram, "-n", "2001:2:0:9::2"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Cannot trace 2001:2:0:9::2: Socket Error # 10051\r\nNetwork is unreachable.\n");
  EXPECT_EQ(result.out, "");
}

// The hops traceroute -6 -I finds on the same route, in the same order.
TEST_F(Ipv6Lab, TheHopsAreThoseOfTracerouteOverIcmpv6) {
  lab::LabScenario scenario = DualStack(lab::NamedChain(4));
  lab::Lab lab(scenario);
  lab::RunOptions options;
  options.timeout = 30s;
  lab::CommandResult reference =
      lab.RunInClient({"traceroute", "-6", "-I", "-n", "-q", "1", "-w", "2", lab.TargetAddress6()}, options);
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;
  std::vector<std::string> expected;
  std::istringstream lines(reference.out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string hop, address;
    words >> hop >> address;
    expected.push_back(address);
  }
  const json out = Trace(lab, {"-n", lab.TargetAddress6()});
  std::vector<std::string> ours;
  for (const json& row : out["rows"]) ours.push_back(row["ip"]);
  EXPECT_EQ(ours, expected) << reference.out;
}

}  // namespace
