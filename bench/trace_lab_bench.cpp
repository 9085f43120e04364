// Whole traces in the test lab: the real zentiq-trace next to the system's own tracers
// (traceroute -I, mtr -r -c 1, tracepath) over the same routes in the same run. Prints per route
// and tracer the median wall time, its ratio to zentiq-trace -n, the median CPU time (user +
// system) and the peak resident memory, and whether the tracer saw the target.
//
//   trace_lab_bench [RUNS]        (default 5; needs root for the lab's namespaces)
//
// Lab routes have no delay of their own unless the lab's relay program is built (then one route
// adds 10 ms on every link), so most wall times are the tracers' own costs: process start,
// probing, waiting, naming.


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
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
  std::function<std::vector<std::string>(const std::string& target)> command;
};

struct Route {
  std::string name;
  lab::LabScenario scenario;
};

lab::LabScenario Chain(int routers, int delayMs) {
  lab::LabScenario scenario;
  scenario.routers.resize(static_cast<size_t>(routers));
  for (int k = 1; k <= routers; ++k) {
    scenario.routers[static_cast<size_t>(k - 1)].ptrName = "r" + std::to_string(k) + ".lab.test";
    scenario.routers[static_cast<size_t>(k - 1)].delayMs = delayMs;
  }
  scenario.target.ptrName = "target.lab.test";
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

  std::vector<Route> routes = {{"8 hops, all answer", Chain(7, 0)}};
  {
    Route silent{"6 hops, hop 3 silent", Chain(5, 0)};
    silent.scenario.routers[2].silent = true;
    routes.push_back(silent);
  }
  if (access((std::string(ZT_BIN_DIR) + "/lab_relay").c_str(), X_OK) == 0)
    routes.push_back({"8 hops, 10 ms a link", Chain(7, 10)});
  else
    std::cout << "(no lab_relay program: the route with link delays is left out)\n";

  const std::vector<Tracer> tracers = {
      {"zentiq-trace -n", [](const std::string& t) { return std::vector<std::string>{kProgram, "-n", t}; }},
      {"zentiq-trace (names)", [](const std::string& t) { return std::vector<std::string>{kProgram, t}; }},
      {"traceroute -I -n", [](const std::string& t) { return std::vector<std::string>{"traceroute", "-I", "-n", t}; }},
      {"mtr -r -c 1 -n", [](const std::string& t) { return std::vector<std::string>{"mtr", "-r", "-c", "1", "-n", t}; }},
      {"tracepath -n", [](const std::string& t) { return std::vector<std::string>{"tracepath", "-n", t}; }},
  };

  std::printf("Whole traces in the lab, median of %d runs each; ratio = wall time / zentiq-trace -n's\n", runs);
  for (const Route& route : routes) {
    lab::Lab lab(route.scenario);
    lab::StartLabDns(lab);
    const std::string target = lab.TargetAddress();
    std::printf("\n%s (target %s)\n", route.name.c_str(), target.c_str());
    std::printf("  %-22s %10s %7s %9s %10s  %s\n", "tracer", "wall ms", "ratio", "CPU ms", "peak KiB", "reached");
    double reference = 0;
    for (const Tracer& tracer : tracers) {
      std::vector<double> walls, cpus;
      long peak = 0;
      bool reached = true;
      for (int run = 0; run < runs; ++run) {
        Sample s = Measure(lab.Client(), tracer.command(target));
        walls.push_back(s.wallMs);
        cpus.push_back(s.cpuMs);
        peak = std::max(peak, s.peakKiB);
        reached = reached && s.status == 0 && s.out.find(target) != std::string::npos;
      }
      const double wall = Median(walls);
      if (reference == 0) reference = wall;
      std::printf("  %-22s %10.1f %7.2f %9.1f %10ld  %s\n", tracer.name.c_str(), wall, wall / reference, Median(cpus),
                  peak, reached ? "yes" : "no");
      std::fflush(stdout);
    }
  }
  return 0;
}
