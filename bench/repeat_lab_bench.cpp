// Repeat mode in the test lab: zentiq-trace's cycles next to `mtr --report` over the same routes
// in the same run.
//
//   repeat_lab_bench [CYCLES_AT_1S] [SHORT_CYCLES]   (defaults 30 and 10000; needs root)
//
// 1. Steady cost at a 1 s interval on a 30-hop route: CPU time per 1000 hop-probes and as a share
//    of one core, for zentiq-trace (its trace's own CPU, measured alone, taken off) and for mtr.
// 2. SHORT_CYCLES cycles at 5 ms on a 5-hop route whose second router drops a fifth of what it
//    forwards each way (36 % expected beyond it) and whose links add 2 ms each way: CPU per 1000
//    hop-probes, peak resident memory (zentiq-trace also after 4000 cycles, just past its 3600
//    kept results per hop, to show it flat), and the loss and Avg each tool reports for the target.
//    mtr gives up on such a run ("Probes exhausted": its lost probes fill its table), so:
// 3. the same route with 1000 cycles at 20 ms, an interval both tools finish with.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"

namespace {

using nlohmann::json;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";

struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  long peakKiB = 0;
  int status = -1;
  json out;
  std::string err;
};

Run Measure(const std::string& ns, const std::vector<std::string>& command, std::chrono::seconds limit) {
  lab::RunOptions options;
  options.timeout = limit;
  const lab::CommandResult run = lab::RunIn(ns, command, options);
  return {run.wall.count(), run.cpuMs, run.peakKiB, run.exitStatus, json::parse(run.out, nullptr, false), run.err};
}

lab::LabScenario Chain(int routers, int delayMs) {
  lab::LabScenario scenario;
  scenario.routers.resize(static_cast<size_t>(routers));
  for (lab::RouterSpec& router : scenario.routers) router.delayMs = delayMs;
  scenario.target.delayMs = delayMs;
  return scenario;
}

// Probes sent to the target, their loss % and Avg ms, as each tool reports them.
struct TargetFigures {
  long sent = -1;
  double loss = -1;
  double avg = -1;
};

TargetFigures OursAtTarget(const json& out) {
  if (!out.is_object() || !out.contains("rows") || out["rows"].empty()) return {};
  const json& stats = out["rows"].back()["stats"];
  return {stats["sent"].get<long>(), stats["loss_percent"].get<double>(),
          stats["avg_ms"].is_null() ? -1 : stats["avg_ms"].get<double>()};
}

TargetFigures MtrAtTarget(const json& out) {
  if (!out.is_object() || !out.contains("report") || out["report"]["hubs"].empty()) return {};
  const json& hub = out["report"]["hubs"].back();
  return {hub["Snt"].get<long>(), hub["Loss%"].get<double>(), hub["Avg"].get<double>()};
}

std::vector<std::string> Ours(const std::string& cycles, const std::string& interval, const std::string& timeout,
                              const std::string& target) {
  return {kProgram, "--json", "-n", "-c", cycles, "-i", interval, "--timeout", timeout, target};
}

std::vector<std::string> Mtr(const std::string& cycles, const std::string& interval, const std::string& target) {
  return {"mtr", "--report", "--json", "-n", "-c", cycles, "-i", interval, target};
}

void SteadyCost(int cycles) {
  constexpr int kHops = 30;
  lab::Lab lab(Chain(kHops - 1, 0));
  const std::string target = lab.TargetAddress();
  const std::string count = std::to_string(cycles);
  const auto limit = std::chrono::seconds(cycles + 60);
  const Run trace = Measure(lab.Client(), {kProgram, "--json", "-n", target}, limit);
  const Run ours = Measure(lab.Client(), Ours(count, "1", "2", target), limit);
  const Run mtr = Measure(lab.Client(), Mtr(count, "1", target), limit);
  const double probes = static_cast<double>(cycles) * kHops;
  const double oursSteady = ours.cpuMs - trace.cpuMs;
  std::printf("\n1. %d cycles at 1 s on a %d-hop route (target %s)\n", cycles, kHops, target.c_str());
  std::printf("  %-34s %9s %16s %12s %10s\n", "tool", "CPU ms", "CPU ms/1000 probes", "% of a core", "peak KiB");
  std::printf("  %-34s %9.1f %16s %12s %10ld\n", "zentiq-trace, the trace alone", trace.cpuMs, "", "", trace.peakKiB);
  std::printf("  %-34s %9.1f %16.2f %12.3f %10ld\n", "zentiq-trace -c, cycles only", oursSteady,
              oursSteady / probes * 1000, oursSteady / (cycles * 1000.0) * 100, ours.peakKiB);
  std::printf("  %-34s %9.1f %16.2f %12.3f %10ld\n", "mtr --report (all of it)", mtr.cpuMs, mtr.cpuMs / probes * 1000,
              mtr.cpuMs / mtr.wallMs * 100, mtr.peakKiB);
  std::printf("  ratio zentiq/mtr CPU per probe: %.2f\n", oursSteady / std::max(mtr.cpuMs, 0.001));
  std::fflush(stdout);
}

constexpr int kLossyHops = 5;

// Outcome of one tool's run over the lossy route, as one line of the table.
void PrintLossyRun(const std::string& tool, const Run& run, const TargetFigures& at) {
  const double perThousand = at.sent > 0 ? run.cpuMs / (static_cast<double>(at.sent) * kLossyHops) * 1000 : -1;
  std::printf("  %-24s %6d %8.1f %9.1f %18.2f %10ld %7ld %7.1f %7.2f\n", tool.c_str(), run.status, run.wallMs / 1000,
              run.cpuMs, perThousand, run.peakKiB, at.sent, at.loss, at.avg);
}

void PrintLossyHeader() {
  std::printf("  %-24s %6s %8s %9s %18s %10s %7s %7s %7s\n", "tool", "exit", "wall s", "CPU ms", "CPU ms/1000 probes",
              "peak KiB", "sent", "loss %", "Avg ms");
}

void ShortInterval(lab::Lab& lab, int cycles) {
  constexpr int kHops = kLossyHops;
  const std::string target = lab.TargetAddress();
  const auto limit = std::chrono::seconds(cycles / 100 + 120);
  const Run early = Measure(lab.Client(), Ours("4000", "0.005", "0.1", target), limit);
  const Run ours = Measure(lab.Client(), Ours(std::to_string(cycles), "0.005", "0.1", target), limit);
  const Run mtr = Measure(lab.Client(), Mtr(std::to_string(cycles), "0.005", target), limit);
  std::printf("\n2. %d cycles at 5 ms on a %d-hop route, 2 ms a link each way (round trip to the target "
              "%d ms), 36 %% loss expected at the target (target %s)\n",
              cycles, kHops, 4 * kHops, target.c_str());
  PrintLossyHeader();
  PrintLossyRun("zentiq-trace -c 4000", early, OursAtTarget(early.out));
  PrintLossyRun("zentiq-trace -c " + std::to_string(cycles), ours, OursAtTarget(ours.out));
  PrintLossyRun("mtr --report", mtr, MtrAtTarget(mtr.out));
  if (mtr.status != 0) std::printf("  mtr: %s", mtr.err.c_str());
  std::printf("  zentiq peak RSS after %d cycles / after 4000: %.2f\n", cycles,
              static_cast<double>(ours.peakKiB) / static_cast<double>(std::max(early.peakKiB, 1L)));
  std::fflush(stdout);
}

void SameSettings(lab::Lab& lab, int cycles) {
  const std::string target = lab.TargetAddress();
  const auto limit = std::chrono::seconds(cycles / 10 + 120);
  const Run ours = Measure(lab.Client(), Ours(std::to_string(cycles), "0.02", "0.5", target), limit);
  const Run mtr = Measure(lab.Client(), Mtr(std::to_string(cycles), "0.02", target), limit);
  std::printf("\n3. %d cycles at 20 ms asked of both, same route\n", cycles);
  PrintLossyHeader();
  PrintLossyRun("zentiq-trace", ours, OursAtTarget(ours.out));
  PrintLossyRun("mtr --report", mtr, MtrAtTarget(mtr.out));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int slowCycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const int shortCycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::cerr << "repeat_lab_bench: " << reason << '\n';
    return 1;
  }
  if (access((std::string(ZT_BIN_DIR) + "/lab_relay").c_str(), X_OK) != 0) {
    std::cerr << "repeat_lab_bench: needs the lab_relay program for its link delays\n";
    return 1;
  }
  std::printf("Repeat mode against mtr --report, same routes, same run\n");
  SteadyCost(slowCycles);
  lab::Lab lossy(Chain(kLossyHops - 1, 2));
  lossy.Nft(lossy.Router(2), "table ip ztloss {\n"
                             "  chain pass { type filter hook forward priority 0; numgen random mod 100 < 20 drop; }\n"
                             "}\n");
  ShortInterval(lossy, shortCycles);
  SameSettings(lossy, 1000);
  return 0;
}
