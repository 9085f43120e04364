// The real `zentiq-trace probe` in lab networks, as root (raw socket) and as an unprivileged user
// (ICMP datagram socket): both must tell the same story about every hop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "lab_test.h"
#include "net/cancel_signal.h"
#include "net/icmp_client.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

enum class Privilege { Root, Unprivileged };

std::string PrivilegeName(const testing::TestParamInfo<Privilege>& info) {
  return info.param == Privilege::Root ? "Raw" : "Dgram";
}

const char* ExpectedSocket(Privilege privilege) { return privilege == Privilege::Root ? "raw" : "dgram"; }

lab::CommandResult Probe(const lab::Lab& lab, Privilege privilege, std::vector<std::string> args) {
  std::vector<std::string> argv = {kProgram, "probe", "--json"};
  argv.insert(argv.end(), args.begin(), args.end());
  lab::RunOptions options;
  options.unprivileged = privilege == Privilege::Unprivileged;
  options.timeout = milliseconds(15000);
  return lab.RunInClient(argv, options);
}

json ProbeJson(const lab::Lab& lab, Privilege privilege, std::vector<std::string> args) {
  lab::CommandResult result = Probe(lab, privilege, args);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  json reply = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(reply.is_discarded()) << result.out;
  return reply;
}

// Enters a lab namespace for this thread only (network namespaces are per thread), so in-process
// clients open their sockets inside the lab.
void EnterNamespace(const std::string& ns) {
  int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << ns;
  ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
  close(fd);
}

using lab::LabTest;

// A lab built once for all tests of a suite, run with both kinds of ICMP socket: the client's
// namespace lets every group open datagram sockets.
template <lab::LabScenario (*MakeSpec)()>
class SharedLabTest : public testing::TestWithParam<Privilege> {
protected:
  static void SetUpTestSuite() {
    if (!lab::Lab::SkipReason().empty()) return;
    lab_ = std::make_unique<lab::Lab>(MakeSpec());
    lab_->AllowPingGroup(lab_->Client());
  }
  static void TearDownTestSuite() { lab_.reset(); }
  void SetUp() override {
    if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
  static inline std::unique_ptr<lab::Lab> lab_;
};

// client -> r1 -> r2 -> r3 -> target
lab::LabScenario ChainSpec() {
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  return scenario;
}
class ProbeChainTest : public SharedLabTest<ChainSpec> {};

TEST_P(ProbeChainTest, EachTtlIsAnsweredByItsHopAndPastTheTargetByTheTarget) {
  struct Case {
    int ttl;
    int sequence;
    std::string from;
    const char* status;
    int icmpType;
  };
  const std::vector<Case> cases = {
      {1, 11, lab_->RouterAddress(1), "icTtlExpired", 11},
      {2, 12, lab_->RouterAddress(2), "icTtlExpired", 11},
      {3, 13, lab_->RouterAddress(3), "icTtlExpired", 11},
      {4, 14, lab_->TargetAddress(), "icEchoReply", 0},
      {30, 15, lab_->TargetAddress(), "icEchoReply", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ttl " + std::to_string(c.ttl));
    json reply = ProbeJson(*lab_, GetParam(),
                           {"--ttl", std::to_string(c.ttl), "--seq", std::to_string(c.sequence), "--timeout", "3000",
                            lab_->TargetAddress()});
    EXPECT_EQ(reply["Status"], c.status);
    EXPECT_EQ(reply["FromAddress"], c.from);
    EXPECT_EQ(reply["IcmpType"], c.icmpType);
    EXPECT_EQ(reply["SequenceNumber"], c.sequence);
    EXPECT_EQ(reply["socket"], ExpectedSocket(GetParam()));
    // An error quotes our whole 72-byte datagram after its own 28 bytes; a reply echoes 52 bytes.
    EXPECT_EQ(reply["ReplyLength"], c.icmpType == 11 ? 100 : 72);
    // Every node starts at 64; the reply lost one per router on its way back.
    const int hopsBack = c.icmpType == 11 ? c.ttl - 1 : lab_->RouterCount();
    EXPECT_EQ(reply["ReplyTtl"], 64 - hopsBack);
    EXPECT_LT(reply["RoundTripMs"].get<int>(), 3000);
  }
}

TEST_P(ProbeChainTest, HumanOutputNamesEveryField) {
  lab::RunOptions options;
  options.unprivileged = GetParam() == Privilege::Unprivileged;
  lab::CommandResult result =
      lab_->RunInClient({kProgram, "probe", "--ttl", "2", "--seq", "21", lab_->TargetAddress()}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string expected = "Status: icTtlExpired\nFromAddress: " + lab_->RouterAddress(2) +
                               "\nReplyLength: 100\nIcmpType: 11\nSequenceNumber: 21\n";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  EXPECT_NE(result.out.find("ReplyTtl: 63\nSocket: " + std::string(ExpectedSocket(GetParam())) + "\n"),
            std::string::npos)
      << result.out;
}

TEST_P(ProbeChainTest, ConcurrentProbesEachGetTheirOwnReply) {
  // Eight programs at once, two per hop and two to the target, each with its own sequence.
  std::vector<std::future<json>> running;
  for (int i = 0; i < 8; ++i) {
    const int ttl = i % 4 + 1;
    running.push_back(std::async(std::launch::async, [ttl, i] {
      return ProbeJson(*lab_, GetParam(),
                       {"--ttl", std::to_string(ttl), "--seq", std::to_string(200 + i), "--timeout", "3000",
                        lab_->TargetAddress()});
    }));
  }
  for (int i = 0; i < 8; ++i) {
    const int ttl = i % 4 + 1;
    json reply = running[static_cast<size_t>(i)].get();
    SCOPED_TRACE("probe " + std::to_string(i));
    EXPECT_EQ(reply["SequenceNumber"], 200 + i);
    EXPECT_EQ(reply["FromAddress"], ttl <= 3 ? lab_->RouterAddress(ttl) : lab_->TargetAddress());
    EXPECT_EQ(reply["Status"], ttl <= 3 ? "icTtlExpired" : "icEchoReply");
  }
}

INSTANTIATE_TEST_SUITE_P(Privileges, ProbeChainTest, testing::Values(Privilege::Root, Privilege::Unprivileged),
                         PrivilegeName);

// client -> r1 -> r2 (silent) -> r3 (unreachable) -> target
lab::LabScenario TroubleSpec() {
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  scenario.routers[1].silent = true;
  scenario.routers[2].unreachable = true;
  return scenario;
}
class ProbeTroubleTest : public SharedLabTest<TroubleSpec> {};

TEST_P(ProbeTroubleTest, SilentHopTimesOutAndUnreachableHopSaysSo) {
  struct Case {
    int ttl;
    std::string from;
    const char* status;
    int icmpType;
  };
  const std::vector<Case> cases = {
      {1, lab_->RouterAddress(1), "icTtlExpired", 11},
      {2, "0.0.0.0", "icTimeout", 0},
      // Rejected before its time-to-live is looked at: unreachable even where it would expire.
      {3, lab_->RouterAddress(3), "icUnreachable", 3},
      {30, lab_->RouterAddress(3), "icUnreachable", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ttl " + std::to_string(c.ttl));
    json reply = ProbeJson(*lab_, GetParam(),
                           {"--ttl", std::to_string(c.ttl), "--seq", "31", "--timeout", "800", lab_->TargetAddress()});
    EXPECT_EQ(reply["Status"], c.status);
    EXPECT_EQ(reply["FromAddress"], c.from);
    EXPECT_EQ(reply["IcmpType"], c.icmpType);
    EXPECT_EQ(reply["SequenceNumber"], 31);
    EXPECT_EQ(reply["socket"], ExpectedSocket(GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(Privileges, ProbeTroubleTest, testing::Values(Privilege::Root, Privilege::Unprivileged),
                         PrivilegeName);

// client -> r1 -> target that ignores echo
lab::LabScenario SilentTargetSpec() {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  scenario.target.ignoresEcho = true;
  return scenario;
}
class ProbeSilentTargetTest : public SharedLabTest<SilentTargetSpec> {};

TEST_P(ProbeSilentTargetTest, TimesOutWithZeroAddressAfterAboutTheTimeOut) {
  json reply =
      ProbeJson(*lab_, GetParam(), {"--ttl", "5", "--seq", "41", "--timeout", "700", lab_->TargetAddress()});
  EXPECT_EQ(reply["Status"], "icTimeout");
  EXPECT_EQ(reply["FromAddress"], "0.0.0.0");
  EXPECT_EQ(reply["ReplyLength"], 0);
  EXPECT_EQ(reply["IcmpType"], 0);
  EXPECT_EQ(reply["ReplyTtl"], 0);
  EXPECT_EQ(reply["SequenceNumber"], 41);
  EXPECT_GE(reply["RoundTripMs"].get<int>(), 690);
  EXPECT_LT(reply["RoundTripMs"].get<int>(), 2000);
}

INSTANTIATE_TEST_SUITE_P(Privileges, ProbeSilentTargetTest,
                         testing::Values(Privilege::Root, Privilege::Unprivileged), PrivilegeName);

TEST_F(LabTest, WithoutAnyIcmpSocketTheProbeSaysHowToGrantOne) {
  lab::LabScenario scenario;
  lab::Lab lab(scenario);  // ping_group_range keeps its "1 0" default: no datagram socket for nobody
  lab::RunOptions options;
  options.unprivileged = true;
  lab::CommandResult human = lab.RunInClient({kProgram, "probe", lab.TargetAddress()}, options);
  EXPECT_EQ(human.exitStatus, 1);
  EXPECT_EQ(human.out, "");
  EXPECT_NE(human.err.find("Cannot allocate socket.\n"), std::string::npos) << human.err;
  // The command names the program itself, so it can be pasted as it stands.
  const std::string grant = "setcap cap_net_raw+ep " + std::filesystem::canonical(kProgram).string() + "\"";
  EXPECT_NE(human.err.find(grant), std::string::npos) << human.err;
  EXPECT_NE(human.err.find("ping_group_range"), std::string::npos) << human.err;

  lab::CommandResult machine = lab.RunInClient({kProgram, "probe", "--json", lab.TargetAddress()}, options);
  EXPECT_EQ(machine.exitStatus, 1);
  EXPECT_EQ(json::parse(machine.out, nullptr, false),
            json({{"error", "EIdInvalidSocket"}, {"message", "Cannot allocate socket."}}));
}

// Clients of one process, each in its own thread, all on raw sockets that see every ICMP message
// reaching the namespace: each keeps only the reply with its own sequence number.
TEST_F(LabTest, ClientsInOneProcessEachKeepOnlyTheirOwnReply) {
  lab::LabScenario scenario;
  scenario.routers.resize(4);
  lab::Lab lab(scenario);
  constexpr int kClients = 10;
  std::vector<std::thread> threads;
  std::vector<TReplyStatus> replies(kClients);
  std::vector<std::string> failures(kClients);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      EnterNamespace(lab.Client());
      try {
        TIdIcmpClient client;
        client.Host = lab.TargetAddress();
        client.ReceiveTimeout = 3000;
        client.SetTtl(i % 5 + 1);
        client.SendEcho("AA", static_cast<uint16_t>(i + 1));
        replies[static_cast<size_t>(i)] = client.ReplyStatus();
        if (client.Sequence != i + 2) failures[static_cast<size_t>(i)] = "sequence not stepped";
      } catch (const std::exception& e) {
        failures[static_cast<size_t>(i)] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const int ttl = i % 5 + 1;
    const TReplyStatus& reply = replies[static_cast<size_t>(i)];
    EXPECT_EQ(failures[static_cast<size_t>(i)], "");
    EXPECT_EQ(reply.SequenceNumber, i + 1);
    EXPECT_EQ(reply.FromAddress, ttl <= 4 ? lab.RouterAddress(ttl) : lab.TargetAddress());
    EXPECT_EQ(reply.Status, ttl <= 4 ? icTtlExpired : icEchoReply);
  }
}

// An owner going away must not sit out the time-out of a wait that will never be answered.
TEST_F(LabTest, FiredCancelSignalEndsTheWaitAtOnce) {
  lab::LabScenario scenario;
  scenario.target.ignoresEcho = true;
  lab::Lab lab(scenario);
  auto cancel = std::make_shared<CancelSignal>();
  TReplyStatus reply;
  std::string failure;
  auto started = std::chrono::steady_clock::now();
  std::thread prober([&] {
    EnterNamespace(lab.Client());
    try {
      TIdIcmpClient client;
      client.SetCancelSignal(cancel);
      client.Host = lab.TargetAddress();
      client.ReceiveTimeout = 20000;
      client.SendEcho("AA", 7);
      reply = client.ReplyStatus();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  std::this_thread::sleep_for(milliseconds(200));
  cancel->Fire();
  prober.join();
  auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(reply.Status, icTimeout);
  EXPECT_EQ(reply.FromAddress, "0.0.0.0");
  EXPECT_LT(waited.count(), 5000);
}

// Other clients' replies reach a raw socket during its wait and are skipped; each one shortens what
// is left of the wait instead of starting it anew, so the exchange still ends after its time-out.
TEST_F(LabTest, OthersRepliesDuringTheWaitDoNotStretchIt) {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  scenario.target.ignoresEcho = true;
  lab::Lab lab(scenario);
  std::atomic<bool> waiting{true};
  TReplyStatus reply;
  std::string failure;
  std::thread waiter([&] {
    EnterNamespace(lab.Client());
    try {
      TIdIcmpClient client;
      client.Host = lab.TargetAddress();
      client.ReceiveTimeout = 700;
      client.SendEcho("AA", 900);
      reply = client.ReplyStatus();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    waiting = false;
  });
  // r1's time-exceeded for other sequence numbers, every 50 ms, for at most 4 s.
  int othersAnswered = 0;
  std::thread other([&] {
    EnterNamespace(lab.Client());
    TIdIcmpClient client;
    client.Host = lab.TargetAddress();
    client.ReceiveTimeout = 1000;
    for (int i = 0; i < 80 && waiting; ++i) {
      try {
        client.SetTtl(1);
        client.SendEcho("AA", static_cast<uint16_t>(1000 + i));
        if (waiting && client.ReplyStatus().Status == icTtlExpired) ++othersAnswered;
      } catch (const EIdException&) {
        // Our waiting client's datagrams are foreign here: nothing to count.
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  waiter.join();
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_GE(othersAnswered, 5);
  EXPECT_EQ(reply.Status, icTimeout);
  EXPECT_EQ(reply.FromAddress, "0.0.0.0");
  EXPECT_EQ(reply.SequenceNumber, 900);
  EXPECT_GE(reply.RoundTripMs, 690u);
  EXPECT_LT(reply.RoundTripMs, 1500u);
}

// Name lookups in the client go to a hosts file only (no DNS server at all): a name it does not
// hold is a lookup that finds nothing, which reads as Winsock's 11001.
TEST_F(LabTest, UnknownHostNameIsHostNotFound) {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  lab::Lab lab(scenario);
  lab.WriteEtcFile(lab.Client(), "nsswitch.conf", "hosts: files\n");
  lab.WriteEtcFile(lab.Client(), "hosts", lab.TargetAddress() + " target.lab.test\n");
  lab::CommandResult human = lab.RunInClient({kProgram, "probe", "nowhere.lab.test"});
  EXPECT_EQ(human.exitStatus, 1);
  EXPECT_EQ(human.out, "");
  EXPECT_EQ(human.err, "Socket Error # 11001\r\nHost not found.\n");
  lab::CommandResult machine = lab.RunInClient({kProgram, "probe", "--json", "nowhere.lab.test"});
  EXPECT_EQ(machine.exitStatus, 1);
  EXPECT_EQ(json::parse(machine.out, nullptr, false),
            json({{"error", "EIdSocketError"}, {"message", "Socket Error # 11001\r\nHost not found."}}));

  // A name it holds goes through the same lookup to its address.
  json known = ProbeJson(lab, Privilege::Root, {"--seq", "61", "--timeout", "3000", "target.lab.test"});
  EXPECT_EQ(known["Status"], "icEchoReply");
  EXPECT_EQ(known["FromAddress"], lab.TargetAddress());
}

// Namespaces of a lab are gone after it, and stale ones of dead runs are cleaned by their pid.
TEST_F(LabTest, TeardownAndStaleCleaningLeaveNoNamespaceBehind) {
  std::string client;
  {
    lab::LabScenario scenario;
    scenario.routers.resize(2);
    lab::Lab lab(scenario);
    client = lab.Client();
    EXPECT_NE(lab::Run({"ip", "netns", "list"}).out.find(client), std::string::npos);
  }
  EXPECT_EQ(lab::Run({"ip", "netns", "list"}).out.find(client), std::string::npos);

  // A pid above the kernel's limit can never be alive.
  const std::string stale = "ztlab4999999n0-c";
  ASSERT_EQ(lab::Run({"ip", "netns", "add", stale}).exitStatus, 0);
  lab::BackgroundProcess leftover(stale, {"sleep", "30"});  // as a server of a dead run would be
  lab::Lab::CleanStale();
  EXPECT_EQ(lab::Run({"ip", "netns", "list"}).out.find(stale), std::string::npos);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = !leftover.Running();
    if (!ended) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(ended);
}

TEST_F(LabTest, NoRouteLeavesTheLab) {
  lab::LabScenario scenario;
  scenario.routers.resize(1);
  lab::Lab lab(scenario);
  // An address outside 198.18.0.0/15: the last hop that knows anything is r1, which has no route.
  lab::CommandResult route = lab::RunIn(lab.Router(1), {"ip", "route", "get", "192.0.2.1"});
  EXPECT_NE(route.exitStatus, 0) << route.out;
  lab::CommandResult client = lab.RunInClient({"ip", "route", "get", "192.0.2.1"});
  EXPECT_EQ(client.exitStatus, 0);
  EXPECT_NE(client.out.find("via " + lab.RouterAddress(1)), std::string::npos) << client.out;
}

// A delayed link (for benchmarks) still carries every reply, just later: the relay delays each
// direction by the link's delay.
TEST_F(LabTest, DelayedLinksCarryRepliesLate) {
  lab::LabScenario scenario;
  scenario.routers.resize(2);
  scenario.routers[1].delayMs = 40;  // between r1 and r2
  lab::Lab lab(scenario);
  json first = ProbeJson(lab, Privilege::Root, {"--ttl", "1", "--seq", "51", "--timeout", "3000", lab.TargetAddress()});
  EXPECT_EQ(first["Status"], "icTtlExpired");
  EXPECT_EQ(first["FromAddress"], lab.RouterAddress(1));
  json second = ProbeJson(lab, Privilege::Root, {"--ttl", "2", "--seq", "52", "--timeout", "3000", lab.TargetAddress()});
  EXPECT_EQ(second["Status"], "icTtlExpired");
  EXPECT_EQ(second["FromAddress"], lab.RouterAddress(2));
  EXPECT_GE(second["RoundTripMs"].get<int>(), 80);
  json target = ProbeJson(lab, Privilege::Root, {"--ttl", "9", "--seq", "53", "--timeout", "3000", lab.TargetAddress()});
  EXPECT_EQ(target["Status"], "icEchoReply");
  EXPECT_EQ(target["FromAddress"], lab.TargetAddress());
  EXPECT_GE(target["RoundTripMs"].get<int>(), 80);
}

}  // namespace
