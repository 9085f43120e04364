// The exporter's cost in the test lab: `zentiq-trace --watch --metrics` watching 50 targets at a
// 1 s interval, next to Debian's prometheus-smokeping-prober pinging the same 50 targets in the
// same run. Both run unprivileged (datagram ICMP sockets), one after the other, alone.
//
//   metrics_lab_bench [SECONDS]   (default 30; needs root)
//
// The route: 5 routers, then a target node holding the 50 addresses, so each of our cycles sends
// 6 probes a target (one per hop) where the prober sends 1 (the end of the route only). After a
// warm-up that lets our traces finish, CPU time (user + system, /proc) and the probes each tool
// counted in its own metrics are taken over SECONDS of steady watching: CPU per 1000 probes, the
// share of one core, and the peak resident memory of the whole run.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab_support.h"
#include "tests/support/http_client.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
constexpr int kTargets = 50;
constexpr int kRouters = 5;

std::string Scrape(const std::string& ns, int port) {
  std::string body;
  std::thread([&] {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return;
    close(fd);
    body = test::HttpGet("127.0.0.1", port, "/metrics", 10s).body;
  }).join();
  return body;
}

// The sum of every series of counter `name` in a scrape.
double Total(const std::string& scrape, const std::string& name) {
  double total = 0;
  std::istringstream lines(scrape);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, name.size() + 1, name + "{") != 0) continue;
    total += std::atof(line.c_str() + line.rfind(' ') + 1);
  }
  return total;
}

// User + system CPU of a process so far, in ms.
double CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::atof(field.c_str());
    if (index == 15) break;
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 8, "Threads:") == 0) return std::atol(line.c_str() + 8);
  return -1;
}

struct Cost {
  double cpuMs = 0;
  double probes = 0;
  double seconds = 0;
  long peakKiB = 0;
  long threads = 0;
  double PerThousand() const { return probes > 0 ? cpuMs / probes * 1000 : -1; }
  double CoreShare() const { return seconds > 0 ? cpuMs / (seconds * 1000) * 100 : -1; }
};

Cost Watch(lab::Lab& lab, const std::vector<std::string>& argv, int port, const std::string& counter,
           std::chrono::seconds warmUp, std::chrono::seconds window) {
  lab::RunOptions asNobody;
  asNobody.unprivileged = true;
  lab::BackgroundProcess program(lab.Client(), argv, asNobody);
  std::this_thread::sleep_for(warmUp);
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuMs(program.Pid());
  const double probesBefore = Total(Scrape(lab.Client(), port), counter);
  std::this_thread::sleep_for(window);
  Cost cost;
  cost.cpuMs = CpuMs(program.Pid()) - cpuBefore;
  cost.probes = Total(Scrape(lab.Client(), port), counter) - probesBefore;
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.peakKiB = PeakKiB(program.Pid());
  cost.threads = Threads(program.Pid());
  if (!program.Running() || cost.probes <= 0) std::fprintf(stderr, "%s\n", program.Output().c_str());
  return cost;
}

void Print(const char* who, const Cost& cost) {
  std::printf("%-28s %8.0f probes  %7.0f ms CPU  %6.1f ms/1000 probes  %5.2f %% of a core  peak RSS %6.1f MB  %ld threads\n",
              who, cost.probes, cost.cpuMs, cost.PerThousand(), cost.CoreShare(), cost.peakKiB / 1024.0, cost.threads);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::printf("skipped: %s\n", reason.c_str());
    return 0;
  }
  const std::chrono::seconds window(argc > 1 ? std::atoi(argv[1]) : 30);
  lab::LabScenario scenario;
  scenario.routers.resize(kRouters);
  lab::Lab lab(scenario);
  lab.AllowPingGroup(lab.Client());
  // The 50 targets: addresses of the target node on its link, which the last router reaches.
  std::vector<std::string> targets;
  for (int i = 0; i < kTargets; ++i) {
    targets.push_back("198.18." + std::to_string(kRouters) + "." + std::to_string(10 + i));
    lab::RunIn(lab.Target(), {"ip", "addr", "add", targets.back() + "/24", "dev", "left"});
  }

  std::vector<std::string> ours = {kProgram, "--watch", "-n", "-i", "1", "--metrics", "127.0.0.1:9465"};
  ours.insert(ours.end(), targets.begin(), targets.end());
  // The prober reads a configuration file even when the targets are its arguments: an empty one.
  char config[] = "/tmp/zt-smokeping-XXXXXX";
  const int configFd = mkstemp(config);
  if (configFd < 0 || write(configFd, "targets: []\n", 12) != 12) return 1;
  fchmod(configFd, 0644);
  close(configFd);
  std::vector<std::string> prober = {"prometheus-smokeping-prober", "--no-privileged", "-i", "1s",
                                     "--web.listen-address=127.0.0.1:9374", std::string("--config.file=") + config,
                                     "--log.level=warn"};
  prober.insert(prober.end(), targets.begin(), targets.end());

  std::printf("50 targets behind %d routers, 1 s interval, %lld s of steady watching each\n", kRouters,
              static_cast<long long>(window.count()));
  const Cost zentiq = Watch(lab, ours, 9465, "zentiq_hop_probes_sent_total", 10s, window);
  Print("zentiq-trace --metrics", zentiq);
  const Cost smokeping = Watch(lab, prober, 9374, "smokeping_requests_total", 5s, window);
  Print("prometheus-smokeping-prober", smokeping);
  unlink(config);
  std::printf("CPU per probe, ours / prober: %.2f (goal: at most 1); peak RSS ours / prober: %.2f\n",
              zentiq.PerThousand() / smokeping.PerThousand(),
              static_cast<double>(zentiq.peakKiB) / static_cast<double>(smokeping.peakKiB));
  return 0;
}
