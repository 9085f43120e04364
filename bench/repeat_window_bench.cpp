// The trace window's repeat mode: what watching a route costs the desktop program.
//
//   repeat_window_bench [SECONDS]     (default 30; the lab part needs root)
//
// 1. Timeline repaint with a full history: 30 hops of 3600 kept results each (a hop lost every
//    tenth probe), painted offscreen at 100 % and 200 % (QT_SCALE_FACTOR) into a 1000x700 page;
//    milliseconds per repaint. The window repaints at most four times a second.
// 2. The window repeating at 1 s on a 30-hop lab route, offscreen in a child process inside the
//    lab's client: once the trace's cycles run, the process's CPU time over SECONDS (every thread:
//    the window's and the engine's) and the interface thread's alone, as shares of one core.
//    The goal is under 2 % of a core.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "engine/hop_stats.h"
#include "engine/name_server.h"
#include "lab_support.h"
#include "ui/timeline_view.h"
#include "ui/trace_window.h"

namespace {

double CpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::vector<THopStats> FullHistory(int hops) {
  std::vector<THopStats> stats;
  for (int hop = 1; hop <= hops; ++hop) {
    THopStats figures;
    const std::string address = "198.18." + std::to_string(hop - 1) + ".2";
    for (uint64_t cycle = 1; cycle <= THopStats::kDefaultHistory; ++cycle) {
      figures.ProbeSent();
      if (cycle % 10 == 0)
        figures.ProbeLost(cycle);
      else
        figures.ReplyArrived(cycle, hop * 2.0 + static_cast<double>(cycle % 7) / 3, address);
    }
    stats.push_back(std::move(figures));
  }
  return stats;
}

// Part 1, in this process: "REPAINT_MS".
int MeasureRepaint(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::vector<THopStats> stats = FullHistory(30);
  TTimelineView view;
  view.ShowStats(&stats);
  view.resize(1000, 700);
  view.grab();  // fonts and caches warmed
  constexpr int kRepaints = 40;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kRepaints; ++i) view.grab();
  std::printf("%.2f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6 / kRepaints);
  return 0;
}

// Part 2, inside the lab's client: "CYCLES WALL_MS PROCESS_CPU_MS UI_THREAD_CPU_MS".
int MeasureWindow(int argc, char** argv, const std::string& target, int seconds) {
  QApplication app(argc, argv);
  PrimaryDnsServer = "";  // every hop "unknown": no lookups
  TFormTraceRoute window;
  window.show();
  window.MIRepeat->trigger();
  window.PageControl->setCurrentIndex(1);  // the timeline shows, and repaints
  window.EditURL->setText(QString::fromStdString(target));
  window.ButtonTraceClick();
  QElapsedTimer limit;
  limit.start();
  while (!window.Cycling() && limit.elapsed() < 60000) app.processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (!window.Cycling()) return std::fprintf(stderr, "the cycles did not start\n"), 1;
  const double process = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const double ui = CpuMs(CLOCK_THREAD_CPUTIME_ID);
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  app.exec();
  std::printf("%llu %lld %.1f %.1f\n", static_cast<unsigned long long>(window.Session().Stats().front().Sent()),
              static_cast<long long>(wall.elapsed()), CpuMs(CLOCK_PROCESS_CPUTIME_ID) - process,
              CpuMs(CLOCK_THREAD_CPUTIME_ID) - ui);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::string(argv[1]) == "--repaint") return MeasureRepaint(argc, argv);
  if (argc > 3 && std::string(argv[1]) == "--window") return MeasureWindow(argc, argv, argv[2], std::atoi(argv[3]));
  const int seconds = argc > 1 ? std::max(std::atoi(argv[1]), 5) : 30;
  // Its own file: "ip netns exec" would read /proc/self/exe as itself.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::printf("Timeline repaint, 30 hops x 3600 kept results, 1000x700 page\n");
  for (const char* scale : {"1", "2"}) {
    lab::RunOptions options;
    options.timeout = std::chrono::seconds(120);
    options.environment = {std::string("QT_SCALE_FACTOR=") + scale};
    const lab::CommandResult run = lab::Run({self, "--repaint"}, options);
    std::printf("  %s00 %%: %s ms per repaint%s\n", scale, run.exitStatus == 0 ? run.out.substr(0, run.out.find('\n')).c_str() : "?",
                run.exitStatus == 0 ? "" : (" (failed: " + run.err + ")").c_str());
  }

  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::printf("Window repeating on a 30-hop lab route: skipped (%s)\n", reason.c_str());
    return 0;
  }
  lab::LabScenario scenario;
  scenario.routers.resize(29);  // and the target: 30 hops
  lab::Lab lab(scenario);
  lab::RunOptions options;
  options.timeout = std::chrono::seconds(seconds + 90);
  const lab::CommandResult run =
      lab::RunIn(lab.Client(), {self, "--window", lab.TargetAddress(), std::to_string(seconds)}, options);
  unsigned long long cycles = 0;
  long long wallMs = 0;
  double processMs = 0, uiMs = 0;
  if (run.exitStatus != 0 || std::sscanf(run.out.c_str(), "%llu %lld %lf %lf", &cycles, &wallMs, &processMs, &uiMs) != 4) {
    std::printf("Window repeating on a 30-hop lab route: failed (%s)\n", run.err.c_str());
    return 1;
  }
  std::printf("Window repeating at 1 s on a 30-hop lab route, timeline shown, %lld ms, %llu cycles\n", wallMs, cycles);
  std::printf("  whole process: %.1f ms CPU = %.2f %% of a core (goal < 2 %%)\n", processMs, 100 * processMs / wallMs);
  std::printf("  interface thread: %.1f ms CPU = %.2f %% of a core\n", uiMs, 100 * uiMs / wallMs);
  return 0;
}
