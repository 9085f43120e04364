#pragma once
// The test lab: a chain of network namespaces client -> r1 .. rN -> target, built from a few lines
// of data, with real programs run inside it. Nothing leaves the lab: no namespace has a route out.
// See tests/lab/README.md.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace lab {

struct RouterSpec {
  bool silent = false;        // sends no time-exceeded (its ICMP errors are dropped on output)
  bool unreachable = false;   // answers "host unreachable" for every packet that would pass it
  int delayMs = 0;            // one-way delay on the link from the previous node (needs lab_relay)
  std::string ptrName;        // name for its client-facing address, for a lab DNS server
};

struct TargetSpec {
  bool ignoresEcho = false;   // answers no echo request
  int delayMs = 0;            // one-way delay on the link from the last router (needs lab_relay)
  std::string ptrName;
};

struct LabScenario {
  std::vector<RouterSpec> routers;
  TargetSpec target;
  // Dual stack: every link also carries IPv6 (2001:2:0:L::/64), with the same routes, silent and
  // unreachable routers and a target ignoring echo for ICMPv6 as for ICMP, and PTR names for both.
  bool ipv6 = false;
};

std::string RouterName(int k);  // "r<k>.lab.test"
inline constexpr char kTargetName[] = "target.lab.test";

// A chain of `routers` routers, each named except those in `nameless`, and a named target.
LabScenario NamedChain(int routers, const std::vector<int>& nameless = {});

// What a finished program left behind.
using CommandResult = test::ProcessResult;

struct RunOptions {
  std::chrono::milliseconds timeout{10000};
  bool unprivileged = false;  // as nobody (uid/gid 65534) through setpriv, without capabilities
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::optional<std::chrono::milliseconds> interruptAfter;  // SIGINT after this long (see test::ProcessOptions)
};

// Runs argv (no shell) in this network namespace, or in the current one when `ns` is empty.
CommandResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
CommandResult RunIn(const std::string& ns, std::vector<std::string> argv, const RunOptions& options = {});

// A long-running program (a DNS or whois server...) inside a namespace. Stopped by its pid (TERM,
// then KILL) when destroyed; output goes to a file that Output() reads.
class BackgroundProcess {
public:
  BackgroundProcess(const std::string& ns, std::vector<std::string> argv, const RunOptions& options = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running();
  std::string Output() const;  // stdout and stderr so far
  void Stop();

private:
  pid_t pid_ = -1;
  std::string logPath_;
};

class Lab {
public:
  // Empty when the lab can be built here; else why not (for GTEST_SKIP).
  static std::string SkipReason();
  // Removes namespaces (and their /etc/netns files) left by lab runs whose process is gone.
  static void CleanStale();

  // Builds the chain; on any failure removes what it built and raises std::runtime_error.
  explicit Lab(const LabScenario& scenario);
  // Stops background processes, deletes every namespace and /etc/netns file of this lab.
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // Namespace names: unique per process and lab.
  const std::string& Client() const { return client_; }
  const std::string& Router(int k) const { return routers_.at(static_cast<size_t>(k - 1)); }  // 1-based
  const std::string& Target() const { return target_; }
  int RouterCount() const { return static_cast<int>(routers_.size()); }

  // Addresses (198.18.0.0/15). A router's is the one facing the client: the source of its
  // time-exceeded and unreachable messages.
  std::string ClientAddress() const;
  std::string RouterAddress(int k) const;
  std::string TargetAddress() const;
  // The IPv6 twins, for a dual-stack lab.
  std::string ClientAddress6() const;
  std::string RouterAddress6(int k) const;
  std::string TargetAddress6() const;
  bool DualStack() const { return ipv6_; }
  // Address -> name for every node with a ptrName (client excluded), for a lab DNS server; in a
  // dual-stack lab the IPv6 addresses follow the IPv4 ones.
  std::vector<std::pair<std::string, std::string>> PtrRecords() const;

  // Lets every group open ICMP datagram sockets in that namespace (net.ipv4.ping_group_range).
  void AllowPingGroup(const std::string& ns);
  // Loads an nft ruleset (text for `nft -f -`) into that namespace; raises when nft refuses it.
  void Nft(const std::string& ns, const std::string& ruleset);
  // Writes /etc/netns/NS/NAME (e.g. "resolv.conf"), seen by programs run in NS; removed on teardown.
  void WriteEtcFile(const std::string& ns, const std::string& name, const std::string& content);

  // Runs a program in the client namespace (or another one of this lab) and waits for it.
  CommandResult RunInClient(std::vector<std::string> argv, const RunOptions& options = {}) const;
  // Starts a program that runs until the lab is torn down (or the returned object is destroyed).
  BackgroundProcess& StartIn(const std::string& ns, std::vector<std::string> argv, const RunOptions& options = {});

private:
  void Build(const LabScenario& scenario);
  void Teardown();
  void AddNamespace(const std::string& name);
  void Link(const std::string& left, const std::string& right, int link, int delayMs);
  void Sysctl(const std::string& ns, const std::string& setting);
  void WaitForIPv6();
  void MustRun(const std::vector<std::string>& argv, const std::string& input = {});

  std::string prefix_;
  std::string client_;
  std::vector<std::string> routers_;
  std::string target_;
  std::vector<std::string> namespaces_;  // every namespace made, in order
  std::vector<std::string> ptrNames_;    // per router, then the target
  std::vector<std::unique_ptr<BackgroundProcess>> processes_;
  bool ipv6_ = false;
};

// The link addresses: link L joins node L (0 = client) and node L + 1; its left end is
// 198.18.L.1 and its right end 198.18.L.2.
std::string LinkAddress(int link, bool rightEnd);
// The same ends in IPv6: 2001:2:0:L::1 and 2001:2:0:L::2 (L written in decimal digits).
std::string LinkAddress6(int link, bool rightEnd);

}  // namespace lab
