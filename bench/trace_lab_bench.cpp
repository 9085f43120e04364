// Whole traces in the test lab: the real zentiq-trace next to the system's own tracers
// (traceroute -I, mtr -r -c 1, tracepath) over the same routes in the same run. Prints per route
// and tracer the median wall time, its ratio to traceroute -I with the same options (-n, -w 5,3,10),
// the median CPU time (user + system) and the peak resident memory, and whether the tracer saw
// the target.
//
//   trace_lab_bench [RUNS [ROUTE]]   (default 5 runs, every route; ROUTE: only the routes whose
//                                    name contains it; needs root for the lab's namespaces)
//
// Routes marked IPv6 are the twin of the route above them over IPv6 (ICMPv6 echo; the system's
// tracers get -6, so the ratio is to `traceroute -6 -I`).
//
// The instant routes (links without delay) measure the tracers' own costs: process start,
// probing, waiting, naming. The routes with link delays (2 to 10 ms one way, when the lab's relay
// program is built) are what real routes look like: there a wait policy that multiplies round
// trips, or waits for a silent router once per attempt, shows up.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lab_dns_support.h"
#include "lab_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

struct Sample {
  double wallMs = 0;
  double cpuMs = 0;
  long peakKiB = 0;
  int status = -1;
  std::string out;
};

// Runs argv in the namespace; CPU and memory are the program's own (ip netns exec execs it).
// Every tracer here ends by itself within its own time-outs; 60 s bounds a broken one.
Sample Measure(const std::string& ns, const std::vector<std::string>& command) {
  lab::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  const lab::CommandResult run = lab::RunIn(ns, command, options);
  return {run.wall.count(), run.cpuMs, run.peakKiB, run.exitStatus, run.out};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Tracer {
  std::string name;
  // The command for a target; `ipv6` asks the system's tracers for IPv6 (zentiq-trace takes it
  // from the address).
  std::function<std::vector<std::string>(const std::string& target, bool ipv6)> command;
  std::string versus;  // the tracer this one's ratio is taken against; empty for the references
};

struct Route {
  std::string name;
  lab::LabScenario scenario;
};

lab::LabScenario Chain(int routers, int delayMs) {
  lab::LabScenario scenario = lab::NamedChain(routers);
  for (lab::RouterSpec& router : scenario.routers) router.delayMs = delayMs;
  scenario.target.delayMs = delayMs;
  return scenario;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::cerr << "trace_lab_bench: " << reason << '\n';
    return 1;
  }

  std::vector<Route> routes;
  auto add = [&routes](const std::string& name, int routers, int delayMs, std::vector<int> silent,
                       bool silentTarget) {
    Route route{name, Chain(routers, delayMs)};
    for (int k : silent) route.scenario.routers[static_cast<size_t>(k - 1)].silent = true;
    route.scenario.target.ignoresEcho = silentTarget;
    routes.push_back(route);
  };
  auto addIPv6Twin = [&routes] {
    Route twin = routes.back();
    twin.name += ", IPv6";
    twin.scenario.ipv6 = true;
    routes.push_back(twin);
  };
  add("8 hops, all answer", 7, 0, {}, false);
  addIPv6Twin();
  add("6 hops, hop 3 silent", 5, 0, {3}, false);
  addIPv6Twin();
  add("6 hops, the target answers no echo", 5, 0, {}, true);
  if (access((std::string(ZT_BIN_DIR) + "/lab_relay").c_str(), X_OK) == 0) {
    add("9 hops, 2 ms a link", 8, 2, {}, false);
    addIPv6Twin();
    add("9 hops, 2 ms a link, hop 3 silent", 8, 2, {3}, false);
    add("9 hops, 2 ms a link, hops 3 and 6 silent", 8, 2, {3, 6}, false);
    add("6 hops, 2 ms a link, the target answers no echo", 5, 2, {}, true);
    add("8 hops, 10 ms a link", 7, 10, {}, false);
  } else {
    std::cout << "(no lab_relay program: the routes with link delays are left out)\n";
  }
  if (argc > 2)
    std::erase_if(routes, [filter = std::string(argv[2])](const Route& route) {
      return route.name.find(filter) == std::string::npos;
    });

  auto command = [](std::vector<std::string> words) {
    return [words](const std::string& target, bool ipv6) {
      std::vector<std::string> argv = words;
      if (ipv6 && argv.front() != kProgram) argv.insert(argv.begin() + 1, "-6");
      argv.push_back(target);
      return argv;
    };
  };
  // The references first: every other tracer is compared with traceroute run with its options.
  const std::vector<Tracer> tracers = {
      {"traceroute -I -n", command({"traceroute", "-I", "-n"}), ""},
      {"traceroute -I", command({"traceroute", "-I"}), ""},
      {"traceroute -I -n -w 5,3,10", command({"traceroute", "-I", "-n", "-w", "5,3,10"}), ""},
      {"traceroute -I -w 5,3,10", command({"traceroute", "-I", "-w", "5,3,10"}), ""},
      {"zentiq-trace -n", command({kProgram, "-n"}), "traceroute -I -n"},
      {"zentiq-trace (names)", command({kProgram}), "traceroute -I"},
      {"zentiq-trace -n -w 5,3,10", command({kProgram, "-n", "-w", "5,3,10"}), "traceroute -I -n -w 5,3,10"},
      {"zentiq-trace -w 5,3,10", command({kProgram, "-w", "5,3,10"}), "traceroute -I -w 5,3,10"},
      {"mtr -r -c 1 -n", command({"mtr", "-r", "-c", "1", "-n"}), "traceroute -I -n"},
      {"tracepath -n", command({"tracepath", "-n"}), "traceroute -I -n"},
  };

  std::printf("Whole traces in the lab, median of %d runs each; ratio = wall time / that of traceroute with "
              "the same options (-n, -w; -6 on IPv6 routes) in the same run\n",
              runs);
  for (const Route& route : routes) {
    lab::Lab lab(route.scenario);
    lab::StartLabDns(lab);
    const bool ipv6 = route.scenario.ipv6;
    const std::string target = ipv6 ? lab.TargetAddress6() : lab.TargetAddress();
    std::printf("\n%s (target %s)\n", route.name.c_str(), target.c_str());
    std::printf("  %-28s %10s %7s %9s %10s  %s\n", "tracer", "wall ms", "ratio", "CPU ms", "peak KiB", "reached");
    std::map<std::string, double> walls;
    for (const Tracer& tracer : tracers) {
      std::vector<double> times, cpus;
      long peak = 0;
      bool reached = true;
      for (int run = 0; run < runs; ++run) {
        Sample s = Measure(lab.Client(), tracer.command(target, ipv6));
        times.push_back(s.wallMs);
        cpus.push_back(s.cpuMs);
        peak = std::max(peak, s.peakKiB);
        reached = reached && s.status == 0 && s.out.find(target) != std::string::npos;
      }
      const double wall = Median(times);
      walls[tracer.name] = wall;
      // The command as it ran: "traceroute -6 -I -n" on an IPv6 route.
      std::string shown = tracer.name;
      if (ipv6 && !shown.starts_with("zentiq-trace")) shown.insert(shown.find(' '), " -6");
      if (tracer.versus.empty()) {
        std::printf("  %-28s %10.1f %7s %9.1f %10ld  %s\n", shown.c_str(), wall, "", Median(cpus), peak,
                    reached ? "yes" : "no");
      } else {
        std::printf("  %-28s %10.1f %7.2f %9.1f %10ld  %s\n", shown.c_str(), wall, wall / walls[tracer.versus],
                    Median(cpus), peak, reached ? "yes" : "no");
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
