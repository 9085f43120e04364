// The exporter: every target is a session of its own, cycling at the interval after its trace, on
// one event loop; TTargetMetrics turns each session's figures into series of one registry, which
// the endpoint serves. This thread owns the sessions and runs their events; signals are collected
// by the loop: SIGHUP re-reads the targets file, SIGINT and SIGTERM end every session and the
// program (exit 0).
//
// Starts are staggered across one interval, so that the targets' traces and cycles do not send
// their probes in one burst. A target whose trace could not start (an unknown name, no ICMP
// socket) or whose cycles ended is tried again after a while, its series dropped meanwhile.

#include "cli/metrics_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/signal_catcher.h"
#include "engine/event_loop.h"
#include "engine/trace_route.h"
#include "engine/trace_session.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/target_list.h"
#include "metrics/target_metrics.h"
#include "metrics/trace_metrics.h"
#include "support/uri.h"
#include "support/version_info.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryAfter = std::chrono::seconds(30);

void Report(const std::string& line) {
  std::string text = line + '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// One target: its series and, while it runs, its session.
class TargetWatch : public TTraceSessionListener {
public:
  TargetWatch(TTraceMetrics& metrics, std::string target, Clock::time_point startAt)
      : metrics_(metrics), target_(std::move(target)), startAt_(startAt) {}

  const std::string& Target() const { return target_; }

  void RowChanged(int, const TResultRow&, bool) override {}
  void LogLine(const TLogLine& line) override {
    series_->LogLine(line);
    if (line.Type == kMsgRouteChanged) Report(target_ + ": " + line.Text);
  }
  void Finished(int, int) override {}
  void HopStatsChanged(int hop, const THopStats& stats) override { series_->HopStatsChanged(hop, stats); }
  void AsKnown(const TAsInfo& info) override { series_->AsKnown(info); }

  // Starts the session once due; takes one that ended down until its retry.
  void Tick(Clock::time_point now, const std::shared_ptr<TEventLoop>& loop, TTraceSettings settings) {
    if (session_ && (session_->Tracing() || session_->Cycling())) return;
    if (session_) {
      ReportEnd();
      session_.reset();
      series_.reset();
      startAt_ = now + kRetryAfter;
      return;
    }
    if (now < startAt_) return;
    try {
      settings.Host = ReduceTypedAddress(target_).Host;
    } catch (const std::exception& failure) {
      Report(target_ + ": " + failure.what() + "; trying again in " + std::to_string(kRetryAfter.count()) + " s");
      startAt_ = now + kRetryAfter;
      return;
    }
    series_ = std::make_unique<TTargetMetrics>(metrics_, target_);
    session_ = std::make_unique<TTraceSession>(loop, *this);
    session_->StartResolving(settings);
  }

private:
  void ReportEnd() {
    std::string why = "the cycles ended";
    if (session_->FinishStatus() == kFinishNotStarted) {
      for (const TLogLine& line : session_->Log())
        if (line.Type == kMsgError) why = line.Text;
    } else if (session_->HopsDiscovered() < 1) {
      why = "the trace found no hop";
    }
    Report(target_ + ": " + why + "; trying again in " + std::to_string(kRetryAfter.count()) + " s");
  }

  TTraceMetrics& metrics_;
  std::string target_;
  Clock::time_point startAt_;
  // Declared before the session, so that the session (which reports into them) goes first.
  std::unique_ptr<TTargetMetrics> series_;
  std::unique_ptr<TTraceSession> session_;
};

class Exporter {
public:
  Exporter(const MetricsExporterOptions& options, const TTraceSettings& settings)
      : options_(options), settings_(settings), metrics_(OwnVersionInfo()->FileVersion()) {}

  int Run() {
    TListenAddress listen;
    if (!ParseListenAddress(options_.listen, listen)) {
      Report("--metrics needs ADDR:PORT with a dotted IPv4 address and a port of 0 to 65535: " + options_.listen);
      return kExitUsage;
    }
    std::vector<std::string> targets;
    if (!Wanted(targets, /*atStart=*/true)) return kExitFailed;
    // Before the first thread (the server's, the sessions'), so that they all inherit the mask.
    TSignalCatcher signals({SIGINT, SIGTERM, SIGHUP});
    try {
      endpoint_ = std::make_unique<TMetricsEndpoint>(listen, metrics_.Registry());
    } catch (const std::exception& failure) {
      Report(failure.what());
      return kExitFailed;
    }
    Report("Serving metrics on http://" + listen.Address + ":" + std::to_string(endpoint_->Port()) + "/metrics for " +
           std::to_string(targets.size()) + " target" + (targets.size() == 1 ? "" : "s"));
    Apply(targets);

    bool stopping = false;
    loop_->Run([&] { return stopping; },
               [&] {
                 for (int signal = signals.Next(); signal != 0 && !stopping; signal = signals.Next()) {
                   if (signal == SIGHUP)
                     Reload();
                   else
                     stopping = true;
                 }
                 if (stopping) return watches_.clear();
                 const Clock::time_point now = Clock::now();
                 for (auto& watch : watches_) watch->Tick(now, loop_, settings_);
               });
    return kExitDone;
  }

private:
  // The command line's targets and the file's; false when the list cannot be had.
  bool Wanted(std::vector<std::string>& targets, bool atStart) {
    targets.clear();
    for (const std::string& target : options_.targets) {
      if (std::string why = CheckTarget(target); !why.empty()) {
        Report(target + ": " + why);
        if (atStart) return false;
        continue;
      }
      if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    if (options_.targetsFile.empty()) return true;
    TTargetList list;
    try {
      list = ReadTargetList(options_.targetsFile);
    } catch (const std::exception& failure) {
      Report(failure.what());
      return false;
    }
    for (const std::string& problem : list.Problems) Report(problem);
    for (const std::string& target : list.Targets) {
      if (targets.size() == kMaxTargets) {
        Report("More than " + std::to_string(kMaxTargets) + " targets: " + target + " and those after it left out");
        break;
      }
      if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    return true;
  }

  void Reload() {
    std::vector<std::string> targets;
    if (!Wanted(targets, /*atStart=*/false)) {
      Report("Keeping the " + std::to_string(watches_.size()) + " targets watched");
      return;
    }
    Apply(targets);
    Report("Targets re-read: " + std::to_string(watches_.size()) + " watched");
  }

  // Stops the targets no longer wanted (their series go with them) and starts the new ones,
  // spread over one interval.
  void Apply(const std::vector<std::string>& targets) {
    std::erase_if(watches_, [&](const std::unique_ptr<TargetWatch>& watch) {
      return std::find(targets.begin(), targets.end(), watch->Target()) == targets.end();
    });
    std::vector<std::string> added;
    for (const std::string& target : targets) {
      const bool watched = std::any_of(watches_.begin(), watches_.end(),
                                       [&](const std::unique_ptr<TargetWatch>& watch) { return watch->Target() == target; });
      if (!watched) added.push_back(target);
    }
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.Repeat.IntervalSeconds / static_cast<double>(std::max<size_t>(added.size(), 1))));
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < added.size(); ++i)
      watches_.push_back(std::make_unique<TargetWatch>(metrics_, added[i], now + step * static_cast<long>(i)));
    metrics_.SetTargetCount(watches_.size());
    std::vector<std::string> names;
    for (const auto& watch : watches_) names.push_back(watch->Target());
    endpoint_->SetTargets(names);
  }

  const MetricsExporterOptions& options_;
  TTraceSettings settings_;
  TTraceMetrics metrics_;
  std::shared_ptr<TEventLoop> loop_ = std::make_shared<TEventLoop>();
  std::unique_ptr<TMetricsEndpoint> endpoint_;
  std::vector<std::unique_ptr<TargetWatch>> watches_;
};

}  // namespace

int RunMetricsExporter(const MetricsExporterOptions& options, const TTraceSettings& settings) {
  return Exporter(options, settings).Run();
}
