// The real `zentiq-trace --json TARGET` in lab routes with a real DNS server (dnsmasq) for the
// routers' names: the rows and the log exactly as the main window would show and keep them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_dns_support.h"
#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

using lab::kTargetName;
using lab::NamedChain;
using lab::RouterName;

struct Traced {
  lab::CommandResult result;
  json out;
};

Traced Trace(const lab::Lab& lab, std::vector<std::string> args, std::chrono::milliseconds limit = 40s) {
  std::vector<std::string> argv = {kProgram, "--json"};
  argv.insert(argv.end(), args.begin(), args.end());
  lab::RunOptions options;
  options.timeout = limit;
  Traced traced{lab.RunInClient(argv, options), json()};
  EXPECT_FALSE(traced.result.timedOut);
  // A sanitizer build's program reports here.
  EXPECT_EQ(traced.result.err.find("Sanitizer"), std::string::npos) << traced.result.err;
  EXPECT_EQ(traced.result.err.find("runtime error"), std::string::npos) << traced.result.err;
  traced.out = json::parse(traced.result.out, nullptr, false);
  EXPECT_FALSE(traced.out.is_discarded()) << traced.result.out << traced.result.err;
  return traced;
}

int CountLog(const json& out, const std::string& text, int type) {
  int n = 0;
  for (const json& line : out["log"]) n += line["text"] == text && line["type"] == type;
  return n;
}

bool HasLogType(const json& out, int type) {
  for (const json& line : out["log"])
    if (line["type"] == type) return true;
  return false;
}

json Row(const std::string& hop, const std::string& ip, const std::string& host, int rowIcon, json hostIcon) {
  return {{"hop", hop}, {"ip", ip}, {"host", host}, {"row_icon", rowIcon}, {"host_icon", hostIcon}};
}

// The row without its time, which the network decides.
json Timeless(json row) {
  EXPECT_TRUE(row["time"].get<std::string>().ends_with("ms")) << row;
  row.erase("time");
  return row;
}

class TraceLab : public lab::LabTest {};

TEST_F(TraceLab, EveryRouterAnsweringNamesEveryHopAndPutsTheTargetInItsRow) {
  lab::Lab lab(NamedChain(11));
  const std::string dns = lab::StartLabDns(lab);
  // By name: the lab's DNS server resolves the target, and the driver's messages show its address.
  Traced t = Trace(lab, {kTargetName});
  EXPECT_EQ(t.result.exitStatus, 0) << t.result.err;
  const json& out = t.out;
  EXPECT_EQ(out["target"], kTargetName);
  EXPECT_EQ(out["display"], std::string("http://") + kTargetName + "/");
  EXPECT_EQ(out["host"], lab.TargetAddress());
  EXPECT_EQ(out["dns_server"], dns);
  EXPECT_EQ(out["finish_status"], 0);
  EXPECT_EQ(out["hops_discovered"], 12);
  ASSERT_EQ(out["rows"].size(), 12u);
  for (int k = 1; k <= 11; ++k)
    EXPECT_EQ(Timeless(out["rows"][k - 1]), Row(std::to_string(k), lab.RouterAddress(k), RouterName(k), 1, 3));
  EXPECT_EQ(Timeless(out["rows"][11]), Row("12", lab.TargetAddress(), kTargetName, 1, 3));

  EXPECT_EQ(out["log"].front(), (json{{"type", 4}, {"text", "Starting Trace for " + lab.TargetAddress() + "..."}}));
  EXPECT_EQ(out["log"].back(), (json{{"type", 4}, {"text", "Finished Trace for " + lab.TargetAddress() + "."}}));
  for (int k = 1; k <= 11; ++k)
    EXPECT_EQ(CountLog(out, "Resolved Hop #" + std::to_string(k) + " (" + lab.RouterAddress(k) + ") as " + RouterName(k), 2), 1);
  for (int hop = 12; hop <= 30; ++hop)
    EXPECT_EQ(CountLog(out, "Hop #" + std::to_string(hop) + ", Reached: " + lab.TargetAddress() + " ", 0), 1);
  EXPECT_EQ(CountLog(out, "Resolved Hop #50 (" + lab.TargetAddress() + ") as " + kTargetName, 2), 1);
  EXPECT_FALSE(HasLogType(out, 3));

  // The same trace for a person: the log lines of types 3 and 4 and the table.
  lab::RunOptions options;
  options.timeout = 40s;
  lab::CommandResult human = lab.RunInClient({kProgram, lab.TargetAddress()}, options);
  EXPECT_EQ(human.exitStatus, 0);
  EXPECT_NE(human.out.find("Primary DNS: " + dns + "\nStarting Trace for " + lab.TargetAddress() + "...\nFinished Trace for " +
                           lab.TargetAddress() + ".\nTrace Completed\nHop  IP"),
            std::string::npos)
      << human.out;
  EXPECT_NE(human.out.find("\n 12  " + lab.TargetAddress() + "  " + kTargetName), std::string::npos) << human.out;

  // The results file, as the window's Save writes it.
  const std::string file = "/tmp/zt-trace-lab-" + std::to_string(getpid()) + ".txt";
  Traced saved = Trace(lab, {"-n", "-o", file, lab.TargetAddress()});
  EXPECT_EQ(saved.result.exitStatus, 0);
  std::FILE* in = std::fopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string bytes(4096, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  std::remove(file.c_str());
  const std::string display = "http://" + lab.TargetAddress() + "/";
  EXPECT_TRUE(bytes.starts_with("Trace Route for " + display + " by Zentiq Trace\r\n\r\n" + display + "\r\n1\t" +
                                lab.RouterAddress(1) + "\t\t"))
      << bytes;
  EXPECT_NE(bytes.find("\r\n12\t" + lab.TargetAddress() + "\t\t"), std::string::npos) << bytes;
}

TEST_F(TraceLab, NoLookupDropsOnlyTheNames) {
  lab::Lab lab(NamedChain(4));
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {"-n", lab.TargetAddress()});
  EXPECT_EQ(t.result.exitStatus, 0);
  EXPECT_EQ(t.out["finish_status"], 0);
  EXPECT_EQ(t.out["hops_discovered"], 5);
  ASSERT_EQ(t.out["rows"].size(), 5u);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(Timeless(t.out["rows"][k - 1]), Row(std::to_string(k), lab.RouterAddress(k), "", 0, nullptr));
  // The final row is announced with an empty name like every final row.
  EXPECT_EQ(Timeless(t.out["rows"][4]), Row("5", lab.TargetAddress(), "", 1, 3));
  EXPECT_FALSE(HasLogType(t.out, 2));
  for (const json& line : t.out["log"]) EXPECT_EQ(line["text"].get<std::string>().find("resolve"), std::string::npos);
}

TEST_F(TraceLab, TargetBeyondThirtyHopsAndThreeWaves) {
  lab::Lab lab(NamedChain(30));
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {lab.TargetAddress()});
  EXPECT_EQ(t.out["finish_status"], 0);
  EXPECT_EQ(t.out["hops_discovered"], 31);
  ASSERT_EQ(t.out["rows"].size(), 31u);
  EXPECT_EQ(Timeless(t.out["rows"][29]), Row("30", lab.RouterAddress(30), RouterName(30), 1, 3));
  EXPECT_EQ(t.out["rows"][30], (json{{"hop", "31"}, {"ip", ""}, {"host", ""}, {"time", "0ms"}, {"row_icon", 1}, {"host_icon", 3}}));
  EXPECT_EQ(CountLog(t.out, "Time out!", 3), 0);

  // -m 45 -P 15: hops 1-15 and 16-30 find routers only, so a third wave (31-45) finds the target.
  Traced waves = Trace(lab, {"-n", "-m", "45", "-P", "15", lab.TargetAddress()});
  EXPECT_EQ(waves.out["finish_status"], 0);
  EXPECT_EQ(waves.out["hops_discovered"], 31);
  EXPECT_EQ(Timeless(waves.out["rows"][30]), Row("31", lab.TargetAddress(), "", 1, 3));
  for (int hop = 31; hop <= 45; ++hop)
    EXPECT_EQ(CountLog(waves.out, "Hop #" + std::to_string(hop) + ", Reached: " + lab.TargetAddress() + " ", 0), 1);
  EXPECT_EQ(CountLog(waves.out, "Hop #46, Reached: " + lab.TargetAddress() + " ", 0), 0);

  // Outside the tables' limits: refused before anything is sent.
  lab::CommandResult refused = lab.RunInClient({kProgram, "--json", "-m", "60", lab.TargetAddress()});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.err.find("49"), std::string::npos);
  EXPECT_EQ(refused.out, "");
}

TEST_F(TraceLab, SilentRouterStaysBlankAndTheTargetKeepsItsOwnRow) {
  lab::LabScenario scenario = NamedChain(5);
  scenario.routers[2].silent = true;  // r3
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {lab.TargetAddress()});
  EXPECT_EQ(t.out["finish_status"], 0);
  EXPECT_EQ(t.out["hops_discovered"], 6);
  ASSERT_EQ(t.out["rows"].size(), 6u);
  EXPECT_EQ(t.out["rows"][2], (json{{"hop", ""}, {"ip", ""}, {"host", ""}, {"time", ""}, {"row_icon", 0}, {"host_icon", nullptr}}));
  EXPECT_EQ(Timeless(t.out["rows"][3]), Row("4", lab.RouterAddress(4), RouterName(4), 1, 3));
  EXPECT_EQ(Timeless(t.out["rows"][5]), Row("6", lab.TargetAddress(), kTargetName, 1, 3));
  EXPECT_EQ(CountLog(t.out, "Time out!", 3), 1);

  // For a person on a terminal (a pseudo-terminal through script(1)): the activity marker sweeps
  // in a field of fixed width while the silent hop waits, and the silent hop's row is not an empty
  // line but its number and "*".
  lab::RunOptions options;
  options.timeout = 40s;
  lab::CommandResult tty =
      lab.RunInClient({"script", "-qec", kProgram + " -n " + lab.TargetAddress(), "/dev/null"}, options);
  EXPECT_EQ(tty.exitStatus, 0) << tty.err;
  EXPECT_EQ(tty.out.find("Sanitizer"), std::string::npos) << tty.out;  // stderr is the terminal too
  // Frames: "\r\x1b[K", a 15-column field holding one "#" among blanks, " N hops answered".
  const std::string clearLine = "\r\x1b[K";
  int frames = 0;
  for (size_t at = tty.out.find(clearLine); at != std::string::npos; at = tty.out.find(clearLine, at + 1)) {
    const std::string frame = tty.out.substr(at + clearLine.size(), tty.out.find('\r', at + 1) - at - clearLine.size());
    if (frame.find(" answered") == std::string::npos) continue;
    ASSERT_GT(frame.size(), 17u) << frame;
    const std::string field = frame.substr(0, 15);
    EXPECT_EQ(field.find_first_not_of(" #"), std::string::npos) << frame;
    EXPECT_EQ(std::count(field.begin(), field.end(), '#'), 1) << frame;
    EXPECT_TRUE(frame[15] == ' ' && std::isdigit(static_cast<unsigned char>(frame[16]))) << frame;
    ++frames;
  }
  EXPECT_GE(frames, 10) << tty.out;  // the silent hop alone takes over 6 s
  int shown = 0;
  for (size_t at = tty.out.find(" answered"); at != std::string::npos; at = tty.out.find(" answered", at + 1)) ++shown;
  EXPECT_EQ(shown, frames) << tty.out;  // every frame keeps the count in its place
  EXPECT_NE(tty.out.find("Trace Completed\r\nHop  IP"), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("\r\n  3  *\r\n  4  " + lab.RouterAddress(4)), std::string::npos) << tty.out;
}

TEST_F(TraceLab, FailedNameLookupShowsUnknownWithTheRedCross) {
  lab::Lab lab(NamedChain(3, {2}));
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {lab.TargetAddress()});
  EXPECT_EQ(t.out["finish_status"], 0);
  ASSERT_EQ(t.out["rows"].size(), 4u);
  EXPECT_EQ(Timeless(t.out["rows"][1]), Row("2", lab.RouterAddress(2), "unknown", 1, 2));
  EXPECT_EQ(Timeless(t.out["rows"][0]), Row("1", lab.RouterAddress(1), RouterName(1), 1, 3));
  // After three refused lookups the line quotes the last answer's error.
  int failures = 0;
  for (const json& line : t.out["log"])
    if (line["type"] == 3 && line["text"].get<std::string>().starts_with("Failed to resolve Hop#2 (")) ++failures;
  EXPECT_EQ(failures, 1) << t.out["log"];
}

TEST_F(TraceLab, DestinationUnreachableEndsTheRouteAtTheRejectingRouter) {
  lab::LabScenario scenario = NamedChain(5);
  scenario.routers[2].unreachable = true;  // r3 rejects what would pass it
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {lab.TargetAddress()});
  EXPECT_EQ(t.out["finish_status"], 0);
  EXPECT_EQ(t.out["hops_discovered"], 3);
  ASSERT_EQ(t.out["rows"].size(), 3u);
  EXPECT_EQ(Timeless(t.out["rows"][2]), Row("3", lab.RouterAddress(3), RouterName(3), 1, 3));
  EXPECT_GE(CountLog(t.out, "Destination network unreachable!", 3), 1);
  EXPECT_EQ(CountLog(t.out, "Time out!", 3), 0);
}

TEST_F(TraceLab, UnresolvableNameFailsWithOneMessage) {
  lab::Lab lab(NamedChain(2));
  lab::StartLabDns(lab);
  Traced t = Trace(lab, {"nowhere.lab.test"}, 20s);
  EXPECT_EQ(t.result.exitStatus, 1);
  EXPECT_EQ(t.out["finish_status"], 3);
  EXPECT_EQ(t.out["hops_discovered"], 0);
  EXPECT_EQ(t.out["rows"], json::array());
  EXPECT_EQ(t.out["log"], (json::array({{{"type", 3}, {"text", "Host nowhere.lab.test is unknown!"}}})));

  lab::RunOptions options;
  options.timeout = 20s;
  lab::CommandResult human = lab.RunInClient({kProgram, "nowhere.lab.test"}, options);
  EXPECT_EQ(human.exitStatus, 1);
  EXPECT_EQ(human.err, "Host nowhere.lab.test is unknown!\n");
  EXPECT_EQ(human.out, "");  // one message, and nothing of a trace that never started
}

// The first group of an IPv6 address was once taken for an IPv4 number (2001 -> 0.0.7.209) and a
// broken address traced there for 25 s: every such text ends at once in an error.
TEST_F(TraceLab, TextThatIsNoHostEndsAtOnceInAnError) {
  lab::Lab lab(NamedChain(1));
  lab::RunOptions options;
  options.timeout = 10s;
  const std::pair<const char*, const char*> cases[] = {
      {"2001", "Host 2001 is unknown!\n"},
      {"2001:80", "Host 2001 is unknown!\n"},
      {"1.2", "Host 1.2 is unknown!\n"},
      {"2001:db8::zz", "Not a valid IPv6 address: 2001:db8::zz\n"},
      {"fe80::1%eth0", "IPv6 zone ids (\"%\" and an interface) are not supported: fe80::1%eth0\n"},
  };
  for (auto [typed, message] : cases) {
    const auto before = Clock::now();
    lab::CommandResult result = lab.RunInClient({kProgram, "-n", typed}, options);
    EXPECT_LT(Clock::now() - before, 3s) << typed;
    EXPECT_EQ(result.exitStatus, 1) << typed;
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.out, "") << typed;
  }
}

TEST_F(TraceLab, WithoutAnyIcmpSocketTheTraceStopsAtOnceAndSaysHow) {
  lab::Lab lab(NamedChain(2));
  lab::StartLabDns(lab);
  lab::RunOptions nobody;
  nobody.unprivileged = true;  // no raw socket, and ping_group_range still closed
  nobody.timeout = 10s;
  const auto before = Clock::now();
  lab::CommandResult denied = lab.RunInClient({kProgram, "--json", lab.TargetAddress()}, nobody);
  EXPECT_LT(Clock::now() - before, 3s);
  EXPECT_EQ(denied.exitStatus, 1);
  json out = json::parse(denied.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << denied.out;
  EXPECT_EQ(out["finish_status"], 3);
  ASSERT_EQ(out["log"].size(), 1u);
  EXPECT_EQ(out["log"][0]["type"], 3);
  EXPECT_NE(out["log"][0]["text"].get<std::string>().find("setcap"), std::string::npos) << out["log"];

  // With the datagram socket granted, the same user traces the route.
  lab.AllowPingGroup(lab.Client());
  lab::CommandResult allowed = lab.RunInClient({kProgram, "--json", lab.TargetAddress()}, nobody);
  EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
  out = json::parse(allowed.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << allowed.out;
  EXPECT_EQ(out["hops_discovered"], 3);
  EXPECT_EQ(Timeless(out["rows"][1]), Row("2", lab.RouterAddress(2), RouterName(2), 1, 3));
  EXPECT_EQ(Timeless(out["rows"][2]), Row("3", lab.TargetAddress(), kTargetName, 1, 3));
}

TEST_F(TraceLab, TwoTracesAtOnceNeverTakeEachOthersReplies) {
  // As root both use raw sockets, which see every ICMP message of the machine: one trace's hop 3
  // is reached where the other's hop 3 expires, under the same sequence number. The slow first
  // link keeps both traces' replies on the way at the same time.
  lab::LabScenario scenario = NamedChain(5);
  scenario.routers[0].delayMs = 150;
  lab::Lab lab(scenario);
  for (int round = 0; round < 3; ++round) {
    Traced toRouter, toTarget;
    std::thread first([&] { toRouter = Trace(lab, {"-n", lab.RouterAddress(3)}); });
    std::thread second([&] { toTarget = Trace(lab, {"-n", lab.TargetAddress()}); });
    first.join();
    second.join();
    ASSERT_EQ(toRouter.out["rows"].size(), 3u) << "round " << round << toRouter.result.out;
    ASSERT_EQ(toTarget.out["rows"].size(), 6u) << "round " << round << toTarget.result.out;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(toRouter.out["rows"][k - 1]["ip"], lab.RouterAddress(k)) << "round " << round;
      EXPECT_EQ(toTarget.out["rows"][k - 1]["ip"], lab.RouterAddress(k)) << "round " << round;
    }
    EXPECT_EQ(toTarget.out["rows"][5]["ip"], lab.TargetAddress()) << "round " << round;
    EXPECT_EQ(CountLog(toTarget.out, "Hop #3, Reached: " + lab.RouterAddress(3) + " ", 0), 0) << "round " << round;
  }
}

// The trace in the client namespace, interrupted with SIGINT after `after`.
lab::CommandResult RunAndInterrupt(const lab::Lab& lab, std::vector<std::string> args, std::chrono::milliseconds after) {
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  lab::RunOptions options;
  options.timeout = after + 10s;
  options.interruptAfter = after;
  return lab.RunInClient(argv, options);
}

TEST_F(TraceLab, CtrlCEndsTheTracePromptlyAndCleanly) {
  lab::LabScenario scenario = NamedChain(4);
  scenario.routers[1].silent = true;      // r2 keeps its hop thread waiting for seconds
  scenario.target.ignoresEcho = true;     // and so does every hop from the target on
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  lab::CommandResult json_run = RunAndInterrupt(lab, {"--json", lab.TargetAddress()}, 1500ms);
  EXPECT_EQ(json_run.exitStatus, 130) << json_run.err;
  EXPECT_EQ(json_run.err, "");
  EXPECT_LT(json_run.endedAfterInterrupt, 1000ms);
  json out = json::parse(json_run.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << json_run.out;
  EXPECT_EQ(out["finish_status"], 1);
  // What had arrived is kept: r1 answered before the signal.
  ASSERT_GE(out["rows"].size(), 1u);
  EXPECT_EQ(out["rows"][0]["ip"], lab.RouterAddress(1));
  EXPECT_EQ(out["log"].back()["text"], "Finished Trace for " + lab.TargetAddress() + ".");

  lab::CommandResult human = RunAndInterrupt(lab, {lab.TargetAddress()}, 1000ms);
  EXPECT_EQ(human.exitStatus, 130) << human.err;
  EXPECT_EQ(human.err, "");  // not a terminal: no activity marker either
  EXPECT_LT(human.endedAfterInterrupt, 1000ms);
  EXPECT_NE(human.out.find("Trace Completed\nHop  IP"), std::string::npos) << human.out;
}

TEST_F(TraceLab, CtrlCWhileTheTargetsNameIsResolvedEndsAtOnce) {
  // The client's nameserver is r1, which drops every query: the resolver would wait for seconds.
  lab::Lab lab(NamedChain(2));
  lab.WriteEtcFile(lab.Client(), "resolv.conf", "nameserver " + lab.RouterAddress(1) + "\n");
  lab.Nft(lab.Router(1), "table ip t {\n chain c {\n type filter hook input priority 0;\n udp dport 53 drop\n }\n}\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", kTargetName}, {kTargetName}}) {
    lab::CommandResult run = RunAndInterrupt(lab, args, 700ms);
    EXPECT_EQ(run.exitStatus, 130) << run.out << run.err;
    // Not the resolver's seconds (a sanitizer build takes its time to exit).
    EXPECT_LT(run.endedAfterInterrupt, 2000ms);
    EXPECT_EQ(run.err.find("unknown"), std::string::npos) << run.err;
  }
}

}  // namespace
