/*
 * Builds a chain of network namespaces by running ip, sysctl, ethtool and nft commands, and runs
 * programs inside them. The Lab constructor names the lab from the process id and a counter. Build
 * then cleans stale labs, adds each namespace, and joins neighbours with veth pairs, going through
 * a relay namespace when a link is delayed. After that it adds static routes, loads per-router nft
 * rules and, in a dual-stack lab, waits for IPv6. Every namespace made is recorded in namespaces_,
 * so Teardown (after a failed Build and in the destructor) can stop background processes and then
 * remove the namespaces newest first. Commands go through Run, with WithNamespace adding the `ip
 * netns exec` and setpriv prefixes. BackgroundProcess keeps long-running programs with their
 * output in a temporary log file.
 */
#include "lab_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ZT_BIN_DIR
// Where lab_relay is looked for when the build defines no other directory; a relative path
// resolves against the test's working directory.
#define ZT_BIN_DIR "build/bin"
#endif

namespace lab {

// k is 1-based: RouterName(3) gives "r3.lab.test".
std::string RouterName(int k) { return "r" + std::to_string(k) + ".lab.test"; }

// Entries of `nameless` are 1-based router numbers and must lie in 1..routers: NamedChain(3, {2})
// names r1 and r3, leaves router 2 without a ptrName, and names the target.
LabScenario NamedChain(int routers, const std::vector<int>& nameless) {
  LabScenario scenario;
  scenario.routers.resize(static_cast<size_t>(routers));
  for (int k = 1; k <= routers; ++k) scenario.routers[static_cast<size_t>(k - 1)].ptrName = RouterName(k);
  for (int k : nameless) scenario.routers[static_cast<size_t>(k - 1)].ptrName.clear();
  scenario.target.ptrName = kTargetName;
  return scenario;
}
namespace {

// Every lab namespace is "ztlab<pid>n<k>-<node>": the pid tells a stale one from a live run's.
constexpr const char* kPrefix = "ztlab";

// Atomic, so Labs built at once on several threads still get distinct "n<k>" parts in their
// prefixes.
std::atomic<int> labCounter{0};

// The order matters: `ip netns exec` enters the namespace while still root, then setpriv drops
// privileges just before the program. With ns "x", unprivileged and {"ping"} the result is ip
// netns exec x setpriv ... -- ping. An empty ns adds no namespace prefix.
std::vector<std::string> WithNamespace(const std::string& ns, std::vector<std::string> argv,
                                       const RunOptions& options) {
  std::vector<std::string> full;
  if (!ns.empty()) full = {"ip", "netns", "exec", ns};
  if (options.unprivileged) {
    // nobody, without groups or inherited capabilities; ping_group_range decides its ICMP sockets.
    for (const char* part : {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"})
      full.emplace_back(part);
  }
  for (auto& word : argv) full.push_back(std::move(word));
  return full;
}

// Words are joined with single spaces and no quoting; used for error messages only.
std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& word : argv) text += (text.empty() ? "" : " ") + word;
  return text;
}

RunOptions WithTimeout(int milliseconds) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(milliseconds);
  return options;
}

// Ends what still runs in the namespace (servers of a test that died), by pid, then removes it
// and its /etc/netns files.
void RemoveNamespace(const std::string& name) {
  // Every step's failure is ignored (exit status unchecked, remove_all error swallowed), so
  // cleanup goes on as far as it can; pid 1 and this process are never signalled.
  std::istringstream pids(Run({"ip", "netns", "pids", name}, WithTimeout(5000)).out);
  for (long pid; pids >> pid;)
    if (pid > 1 && pid != getpid()) kill(static_cast<pid_t>(pid), SIGKILL);
  Run({"ip", "netns", "delete", name}, WithTimeout(5000));
  std::error_code ignored;
  std::filesystem::remove_all("/etc/netns/" + name, ignored);
}

// Signal 0 only checks existence; EPERM means the process exists under another user, so it still
// counts as alive.
bool ProcessAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

// The unprivileged flag is not passed on here; it only takes effect through WithNamespace, that
// is, through RunIn and BackgroundProcess.
CommandResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  return test::RunProcess(argv, {.timeout = options.timeout,
                                 .environment = options.environment,
                                 .interruptAfter = options.interruptAfter});
}

CommandResult RunIn(const std::string& ns, std::vector<std::string> argv, const RunOptions& options) {
  return Run(WithNamespace(ns, std::move(argv), options), options);
}

BackgroundProcess::BackgroundProcess(const std::string& ns, std::vector<std::string> argv,
                                     const RunOptions& options) {
  // Standard output and error share one mkstemp log file, which Output later reopens by name.
  // Close-on-exec keeps this descriptor itself from leaking into other programs this process
  // starts.
  char path[] = "/tmp/ztlab-log-XXXXXX";
  int logFd = mkstemp(path);
  if (logFd < 0) throw std::runtime_error("mkstemp");
  logPath_ = path;
  fcntl(logFd, F_SETFD, FD_CLOEXEC);
  try {
    pid_ = test::SpawnProcess(WithNamespace(ns, std::move(argv), options), options.environment, logFd, logFd);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the log file must be removed here
    // before rethrowing.
    close(logFd);
    unlink(logPath_.c_str());
    throw;
  }
  close(logFd);
}

BackgroundProcess::~BackgroundProcess() {
  Stop();
  unlink(logPath_.c_str());
}

// Reaping the finished child clears pid_, so a later Stop does nothing and never signals a pid the
// system may have reused; not const for that reason.
bool BackgroundProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// A negative pid signals the whole process group numbered pid_. The loop gives 100 waits of 10 ms,
// one second in all, before SIGKILL and a blocking waitpid reap it.
void BackgroundProcess::Stop() {
  if (pid_ < 0) return;
  kill(-pid_, SIGTERM);
  // At most a second for a clean exit, then the group is killed.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Reads the whole log again on each call; Link polls it this way for "ready".
std::string BackgroundProcess::Output() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LinkAddress(int link, bool rightEnd) {
  return "198.18." + std::to_string(link) + (rightEnd ? ".2" : ".1");
}

// The link number is written in decimal but read as a hex group, and inet_pton/inet_ntop compress
// the zeros. For example, link 0 right end "2001:2:0:0::2" becomes "2001:2::2", and link 10 gives
// "2001:2:0:10::1".
std::string LinkAddress6(int link, bool rightEnd) {
  // In the shortest form, as programs print it ("2001:2::2" for link 0).
  const std::string text = "2001:2:0:" + std::to_string(link) + (rightEnd ? "::2" : "::1");
  in6_addr address{};
  char shortest[INET6_ADDRSTRLEN] = {};
  inet_pton(AF_INET6, text.c_str(), &address);
  inet_ntop(AF_INET6, &address, shortest, sizeof shortest);
  return shortest;
}

// Root is checked first; listing namespaces then shows whether the ip tool and namespace support
// work here.
std::string Lab::SkipReason() {
  if (geteuid() != 0) return "the lab builds network namespaces and needs root";
  CommandResult probe = Run({"ip", "netns", "list"}, WithTimeout(5000));
  if (probe.exitStatus != 0) return "`ip netns` is not available: " + probe.err;
  return {};
}

// Only the first word of each line is kept, since lines may carry an "(id: N)" suffix. A name
// found both in the list and under /etc/netns is removed twice, and the second pass just fails
// quietly.
void Lab::CleanStale() {
  std::vector<std::string> names;
  std::istringstream lines(Run({"ip", "netns", "list"}, WithTimeout(5000)).out);
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
  // Files of a namespace that is already gone.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/etc/netns", ignored))
    names.push_back(entry.path().filename().string());

  for (const std::string& name : names) {
    if (name.rfind(kPrefix, 0) != 0) continue;
    // "ztlab1234n0-c" parses to 1234, since strtol stops at 'n'; an unparsable name gives 0 and is
    // skipped, as are names of live processes, this one included.
    const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
    if (pid <= 0 || ProcessAlive(pid)) continue;
    RemoveNamespace(name);
  }
}

// The first lab of process 1234 gets "ztlab1234n0". Build runs under try so that a partly built
// lab is torn down.
Lab::Lab(const LabScenario& scenario) {
  prefix_ = std::string(kPrefix) + std::to_string(getpid()) + "n" + std::to_string(labCounter++);
  try {
    Build(scenario);
  } catch (...) {
    Teardown();
    throw;
  }
}

Lab::~Lab() { Teardown(); }

// A non-empty input is written to a temporary file whose path becomes the last argument (Nft
// relies on this for `nft -f PATH`). The file is removed whether or not the command succeeded, and
// a non-zero exit raises with the command line and its stderr.
void Lab::MustRun(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<std::string> full = argv;
  std::string inputPath;
  if (!input.empty()) {
    char path[] = "/tmp/ztlab-input-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    inputPath = path;
    if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      close(fd);
      unlink(path);
      throw std::runtime_error("writing " + inputPath);
    }
    close(fd);
    full.push_back(inputPath);
  }
  CommandResult result = Run(full, WithTimeout(10000));
  if (!inputPath.empty()) unlink(inputPath.c_str());
  if (result.exitStatus != 0)
    throw std::runtime_error("lab: `" + Joined(full) + "` failed (" + std::to_string(result.exitStatus) +
                             "): " + result.err);
}

// The name is recorded as soon as `ip netns add` succeeds, so Teardown removes it even when a
// later step here throws.
void Lab::AddNamespace(const std::string& name) {
  MustRun({"ip", "netns", "add", name});
  namespaces_.push_back(name);
  MustRun({"ip", "-n", name, "link", "set", "lo", "up"});
  // Without this, routers answer at most one error per second per destination and repeated
  // probes look like silent hops.
  Sysctl(name, "net.ipv4.icmp_ratelimit=0");
  if (ipv6_) {
    Sysctl(name, "net.ipv6.icmp.ratelimit=0");
    // Addresses usable at once, without a second of duplicate detection on every link.
    Sysctl(name, "net.ipv6.conf.default.accept_dad=0");
  }
}

void Lab::Sysctl(const std::string& ns, const std::string& setting) {
  MustRun({"ip", "netns", "exec", ns, "sysctl", "-qw", setting});
}

// Devices are named for the neighbour they face: the left node's device is "right" and the right
// node's is "left". The nft rules in Build match on iifname "left", the side facing the client. A
// delayed link puts a relay namespace, prefix-d<link>, in between, with devices west and east.
void Lab::Link(const std::string& left, const std::string& right, int link, int delayMs) {
  if (delayMs > 0) {
    // The relay sits in a namespace of its own between two veth pairs and copies frames late.
    const std::string relayProgram = std::string(ZT_BIN_DIR) + "/lab_relay";
    if (access(relayProgram.c_str(), X_OK) != 0) throw std::runtime_error("lab: a delay needs " + relayProgram);
    const std::string relay = prefix_ + "-d" + std::to_string(link);
    AddNamespace(relay);
    MustRun({"ip", "-n", left, "link", "add", "right", "type", "veth", "peer", "name", "west", "netns", relay});
    MustRun({"ip", "-n", right, "link", "add", "left", "type", "veth", "peer", "name", "east", "netns", relay});
    for (const auto& [ns, dev] : {std::pair{left, std::string("right")}, std::pair{right, std::string("left")}}) {
      // Frames must carry full checksums: the relay copies them as they are.
      MustRun({"ip", "netns", "exec", ns, "ethtool", "-K", dev, "tx", "off", "tso", "off", "gso", "off"});
    }
    for (const char* dev : {"west", "east"}) {
      MustRun({"ip", "-n", relay, "link", "set", dev, "up"});
      // With IPv6 off on west and east, the relay namespace has no IPv6 addresses of its own on
      // the link.
      MustRun({"ip", "netns", "exec", relay, "sysctl", "-qw", std::string("net.ipv6.conf.") + dev + ".disable_ipv6=1"});
    }
    BackgroundProcess& relayProcess = StartIn(relay, {relayProgram, "west", "east", std::to_string(delayMs)});
    // Frames sent before its sockets are open would be lost (a lost ARP request costs a second).
    for (int i = 0; i < 300 && relayProcess.Output().find("ready") == std::string::npos; ++i) {
      if (!relayProcess.Running()) throw std::runtime_error("lab: lab_relay ended: " + relayProcess.Output());
      usleep(10000);
    }
  } else {
    // Without delay a single veth pair: "right" stays in the left node and its peer "left" is
    // created directly in the right node.
    MustRun({"ip", "-n", left, "link", "add", "right", "type", "veth", "peer", "name", "left", "netns", right});
  }
  MustRun({"ip", "-n", left, "addr", "add", LinkAddress(link, false) + "/24", "dev", "right"});
  MustRun({"ip", "-n", right, "addr", "add", LinkAddress(link, true) + "/24", "dev", "left"});
  if (ipv6_) {
    MustRun({"ip", "-n", left, "addr", "add", LinkAddress6(link, false) + "/64", "dev", "right", "nodad"});
    MustRun({"ip", "-n", right, "addr", "add", LinkAddress6(link, true) + "/64", "dev", "left", "nodad"});
  }
  MustRun({"ip", "-n", left, "link", "set", "right", "up"});
  MustRun({"ip", "-n", right, "link", "set", "left", "up"});
}

// At most 200 routers, because a link number becomes the third octet of 198.18.L.x and there are
// routerCount + 1 links, numbered 0..routerCount. ptrNames_ is filled in router order, then the
// target, matching PtrRecords.
void Lab::Build(const LabScenario& scenario) {
  CleanStale();
  ipv6_ = scenario.ipv6;
  const int routerCount = static_cast<int>(scenario.routers.size());
  if (routerCount > 200) throw std::runtime_error("lab: at most 200 routers");
  client_ = prefix_ + "-c";
  AddNamespace(client_);
  for (int k = 1; k <= routerCount; ++k) {
    routers_.push_back(prefix_ + "-r" + std::to_string(k));
    AddNamespace(routers_.back());
    Sysctl(routers_.back(), "net.ipv4.ip_forward=1");
    if (ipv6_) Sysctl(routers_.back(), "net.ipv6.conf.all.forwarding=1");
    ptrNames_.push_back(scenario.routers[static_cast<size_t>(k - 1)].ptrName);
  }
  target_ = prefix_ + "-t";
  AddNamespace(target_);
  ptrNames_.push_back(scenario.target.ptrName);

  // Node i: 0 client, 1..N routers, N + 1 target; link L joins node L and node L + 1.
  std::vector<std::string> nodes = {client_};
  nodes.insert(nodes.end(), routers_.begin(), routers_.end());
  nodes.push_back(target_);
  for (int link = 0; link + 1 < static_cast<int>(nodes.size()); ++link) {
    // Link L leads into node L + 1, so it takes router L + 1's delay (routers[L]); the last link
    // takes the target's.
    const int delay = link < routerCount ? scenario.routers[static_cast<size_t>(link)].delayMs : scenario.target.delayMs;
    Link(nodes[static_cast<size_t>(link)], nodes[static_cast<size_t>(link) + 1], link, delay);
  }

  // Routes: the ends point at their one neighbour; routers know each lab link, nothing else.
  const int links = routerCount + 1;
  MustRun({"ip", "-n", client_, "route", "add", "default", "via", LinkAddress(0, true)});
  MustRun({"ip", "-n", target_, "route", "add", "default", "via", LinkAddress(links - 1, false)});
  for (int k = 1; k <= routerCount; ++k) {
    for (int link = 0; link < links; ++link) {
      if (link == k - 1 || link == k) continue;  // directly attached
      const std::string via = link < k - 1 ? LinkAddress(k - 1, false) : LinkAddress(k, true);
      MustRun({"ip", "-n", routers_[static_cast<size_t>(k - 1)], "route", "add",
               "198.18." + std::to_string(link) + ".0/24", "via", via});
      if (ipv6_) {
        const std::string via6 = link < k - 1 ? LinkAddress6(k - 1, false) : LinkAddress6(k, true);
        MustRun({"ip", "-n", routers_[static_cast<size_t>(k - 1)], "-6", "route", "add",
                 "2001:2:0:" + std::to_string(link) + "::/64", "via", via6});
      }
    }
  }
  if (ipv6_) {
    MustRun({"ip", "-n", client_, "-6", "route", "add", "default", "via", LinkAddress6(0, true)});
    MustRun({"ip", "-n", target_, "-6", "route", "add", "default", "via", LinkAddress6(links - 1, false)});
  }

  for (int k = 1; k <= routerCount; ++k) {
    const RouterSpec& router = scenario.routers[static_cast<size_t>(k - 1)];
    const std::string& ns = routers_[static_cast<size_t>(k - 1)];
    if (router.silent) {
      Nft(ns, "table ip ztlab {\n"
              "  chain out { type filter hook output priority 0; icmp type time-exceeded drop; }\n"
              "}\n");
    }
    if (router.unreachable) {
      // In prerouting, before the time-to-live is looked at: even a probe whose time-to-live
      // ends here is answered "unreachable". A kernel unreachable route would be rate limited.
      Nft(ns, "table ip ztlab {\n"
              "  chain pre { type filter hook prerouting priority 0;\n"
              "    iifname \"left\" ip daddr != " + RouterAddress(k) +
              " reject with icmp type host-unreachable; }\n"
              "}\n");
    }
    if (ipv6_ && router.silent) {
      Nft(ns, "table ip6 ztlab6 {\n"
              "  chain out { type filter hook output priority 0; icmpv6 type time-exceeded drop; }\n"
              "}\n");
    }
    if (ipv6_ && router.unreachable) {
      // Only lab addresses: neighbour discovery (link-local and multicast) must still pass.
      Nft(ns, "table ip6 ztlab6 {\n"
              "  chain pre { type filter hook prerouting priority 0;\n"
              "    iifname \"left\" ip6 daddr 2001:2::/48 ip6 daddr != " + RouterAddress6(k) +
              " reject with icmpv6 type addr-unreachable; }\n"
              "}\n");
    }
  }
  if (scenario.target.ignoresEcho) Sysctl(target_, "net.ipv4.icmp_echo_ignore_all=1");
  if (ipv6_ && scenario.target.ignoresEcho) Sysctl(target_, "net.ipv6.icmp.echo_ignore_all=1");
  if (ipv6_) WaitForIPv6();
}

// Links that have just come up take a moment before IPv6 passes them (their link-local addresses
// are still tentative): a trace started at once would find every hop silent. Waits, bounded,
// until no address anywhere is tentative and the client's first neighbour answers.
void Lab::WaitForIPv6() {
  // With no routers the client's first neighbour is the target itself.
  const std::string firstHop = RouterCount() > 0 ? RouterAddress6(1) : TargetAddress6();
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool settled = true;
    for (const std::string& ns : namespaces_)
      settled = settled && Run({"ip", "-n", ns, "-6", "addr", "show", "tentative"}, WithTimeout(5000)).out.empty();
    if (settled &&
        RunIn(client_, {"ping", "-6", "-c", "1", "-W", "1", "-n", firstHop}, WithTimeout(3000)).exitStatus == 0)
      return;
    usleep(50000);
  }
  throw std::runtime_error("lab: IPv6 did not come up");
}

void Lab::Teardown() {
  // Processes go first, since relays and servers run inside the namespaces about to be deleted.
  // namespaces_ is cleared afterwards, so a second call finds nothing left to remove.
  processes_.clear();  // stops each by its pid
  for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) RemoveNamespace(*it);
  namespaces_.clear();
}

std::string Lab::ClientAddress() const { return LinkAddress(0, false); }
std::string Lab::RouterAddress(int k) const { return LinkAddress(k - 1, true); }
std::string Lab::TargetAddress() const { return LinkAddress(RouterCount(), true); }
std::string Lab::ClientAddress6() const { return LinkAddress6(0, false); }
std::string Lab::RouterAddress6(int k) const { return LinkAddress6(k - 1, true); }
std::string Lab::TargetAddress6() const { return LinkAddress6(RouterCount(), true); }

// Routers with an empty ptrName get no record; ptrNames_.back() is the target's name, since the
// target is always pushed last.
std::vector<std::pair<std::string, std::string>> Lab::PtrRecords() const {
  std::vector<std::pair<std::string, std::string>> records;
  for (int k = 1; k <= RouterCount(); ++k)
    if (!ptrNames_[static_cast<size_t>(k - 1)].empty())
      records.emplace_back(RouterAddress(k), ptrNames_[static_cast<size_t>(k - 1)]);
  if (!ptrNames_.back().empty()) records.emplace_back(TargetAddress(), ptrNames_.back());
  if (!ipv6_) return records;
  for (int k = 1; k <= RouterCount(); ++k)
    if (!ptrNames_[static_cast<size_t>(k - 1)].empty())
      records.emplace_back(RouterAddress6(k), ptrNames_[static_cast<size_t>(k - 1)]);
  if (!ptrNames_.back().empty()) records.emplace_back(TargetAddress6(), ptrNames_.back());
  return records;
}

// The range covers every group id, including the one setpriv gives to unprivileged runs.
void Lab::AllowPingGroup(const std::string& ns) { Sysctl(ns, "net.ipv4.ping_group_range=0 2147483647"); }

// The ruleset travels through MustRun's temporary file, whose path follows `-f`, and nft's refusal
// becomes a runtime_error there.
void Lab::Nft(const std::string& ns, const std::string& ruleset) {
  MustRun({"ip", "netns", "exec", ns, "nft", "-f"}, ruleset);
}

// Any existing file is replaced. RemoveNamespace deletes the whole /etc/netns/NS directory at
// teardown.
void Lab::WriteEtcFile(const std::string& ns, const std::string& name, const std::string& content) {
  const std::filesystem::path dir = "/etc/netns/" + ns;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("lab: cannot write " + (dir / name).string());
}

CommandResult Lab::RunInClient(std::vector<std::string> argv, const RunOptions& options) const {
  return RunIn(client_, std::move(argv), options);
}

// The Lab owns the process; the reference stays valid as processes_ grows, because the vector
// moves pointers, not the objects.
BackgroundProcess& Lab::StartIn(const std::string& ns, std::vector<std::string> argv, const RunOptions& options) {
  processes_.push_back(std::make_unique<BackgroundProcess>(ns, std::move(argv), options));
  return *processes_.back();
}

}  // namespace lab
