// zentiq-trace TARGET: a whole trace through the engine, shown as the main window shows it: the
// log lines of types 3 and 4 as they come and the results table at the end, or one JSON object.
//
// The trace runs on the engine's threads; this thread owns the controller and runs a small event
// loop that delivers its events. SIGINT and SIGTERM are blocked before the first thread starts
// (threads inherit the mask) and collected by the loop, so Ctrl-C never interrupts a network wait
// of a hop thread: it cancels the trace, which then ends at once with what it has (exit 130).
// Ctrl-C while the target's name is still being resolved ends the program at once (exit 130,
// nothing printed): there is no trace yet.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/resolved_target.h"
#include "cli/table_output.h"
#include "engine/event_loop.h"
#include "engine/name_server.h"
#include "engine/trace_route.h"
#include "engine/trace_session.h"
#include "net/stack.h"
#include "support/trace_file.h"
#include "support/uri.h"

namespace {

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report an interrupted command

struct TraceOptions {
  bool noLookup = false;
  int maxHops = 30;
  int maxParallel = 30;
  std::string dns;
  std::string outputFile;
  bool json = false;
  std::string target;
};

// "ADDR" or "ADDR:PORT" with a dotted IPv4 address; false when it is neither.
bool ParseDnsServer(const std::string& text, std::string& address, int& port) {
  address = text;
  port = 53;
  if (auto colon = text.find(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::stoi(digits);
    if (port < 1 || port > 65535) return false;
  }
  return TIdStack::IsDottedAddress(address);
}

// Blocks SIGINT and SIGTERM on this thread (and so on every thread it starts) for its lifetime.
class InterruptCatcher {
public:
  InterruptCatcher() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~InterruptCatcher() {
    // Consume what is pending so that restoring the mask does not kill us after a clean end.
    while (Interrupted()) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  bool Interrupted() {
    timespec none{0, 0};
    return sigtimedwait(&set_, nullptr, &none) > 0;
  }

private:
  sigset_t set_;
  sigset_t previous_;
};

// The activity marker of the window's status bar, on a terminal's stderr.
class Progress {
public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  void Tick(int answered) {
    if (!enabled_) return;
    const int r = static_cast<int>(ticks_++ % 28) - 14;
    const int n = r < 0 ? -r : r;
    // The marker sweeps inside a field of fixed width, so the count after it stays in place.
    std::fprintf(stderr, "\r\033[K%*s#%*s %d hop%s answered", n, "", 14 - n, "", answered, answered == 1 ? "" : "s");
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

private:
  bool enabled_;
  bool shown_ = false;
  unsigned ticks_ = 0;
};

// Prints what the session reports as it comes: the window's log lines (types 3 and 4) once the
// trace has started, and the activity marker with the count of answered hops.
class TracePrinter : public TTraceSessionListener {
public:
  explicit TracePrinter(bool human) : human_(human), progress_(human && isatty(STDERR_FILENO)) {}

  void RowChanged(int, const TResultRow& row, bool select) override {
    if (select && !row.IP.empty()) ++answered_;
  }
  void LogLine(const TLogLine& line) override {
    if (!human_ || !started_ || !TResultsTable::ShownInLog(line.Type)) return;
    progress_.Clear();
    std::fwrite(line.Text.data(), 1, line.Text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void Finished(int, int) override { finished_ = true; }

  // Called once Start has returned: a trace that could not start reported its one message
  // inside Start, and that message goes to stderr instead.
  void Started() { started_ = true; }
  bool IsFinished() const { return finished_; }
  void Tick() { progress_.Tick(answered_); }
  void ClearProgress() { progress_.Clear(); }

private:
  bool human_;
  bool started_ = false;
  bool finished_ = false;
  int answered_ = 0;
  Progress progress_;
};

int RunTrace(const TraceOptions& options) {
  if (std::string refusal = TTraceRoute::CheckLimits(options.maxHops, options.maxParallel); !refusal.empty()) {
    std::cerr << refusal << '\n';
    return kExitUsage;
  }
  TTraceSettings settings;
  if (!options.dns.empty()) {
    if (!ParseDnsServer(options.dns, settings.DnsServer, settings.DnsPort)) {
      std::cerr << "--dns needs a dotted IPv4 address, optionally with :PORT (1-65535): " << options.dns << '\n';
      return kExitUsage;
    }
  } else {
    DiscoverPrimaryDnsServer();
    settings.DnsServer = PrimaryDnsServer;
  }

  TTypedAddress typed;
  try {
    typed = ReduceTypedAddress(options.target);
  } catch (const std::exception& failure) {
    return ReportFailure(failure, options.json);
  }
  settings.Host = typed.Host;
  settings.Lookup = !options.noLookup;
  settings.MaxHops = options.maxHops;
  settings.MaxParallel = options.maxParallel;

  const bool human = !options.json;
  InterruptCatcher interrupts;
  TracePrinter printer(human);
  auto loop = std::make_shared<TEventLoop>();
  std::shared_ptr<THopNetwork> network =
      ResolveTarget(settings.Host, DefaultHopNetwork(), [&] { return interrupts.Interrupted(); });
  if (!network) return kExitInterrupted;
  auto session = std::make_unique<TTraceSession>(loop, printer, network);
  session->Start(settings);
  printer.Started();
  // Only once the trace runs (its events come through the loop below, so this line still leads
  // them): a trace that could not start reports just its one message.
  if (human && !printer.IsFinished()) std::cout << "Primary DNS: " << settings.DnsServer << std::endl;

  bool interrupted = false;
  loop->Run([&] { return printer.IsFinished(); },
            [&] {
              if (!interrupted && interrupts.Interrupted()) {
                interrupted = true;
                session->Cancel();
              }
              printer.Tick();
            });
  printer.ClearProgress();
  const int finishStatus = session->FinishStatus();
  const std::vector<TResultRow>& rows = session->Table().Rows();

  if (human) {
    if (finishStatus == kFinishNotStarted) {
      for (const TLogLine& line : session->Log()) std::cerr << line.Text << '\n';
    } else {
      std::cout << "Trace Completed\n";
      PrintTable(rows);
    }
    std::fflush(stdout);
  } else {
    nlohmann::json logJson = nlohmann::json::array();
    for (const TLogLine& line : session->Log()) logJson.push_back({{"type", line.Type}, {"text", Text8(line.Text)}});
    PrintJson({{"target", Text8(options.target)},
               {"display", Text8(typed.Display)},
               {"host", Text8(session->Settings().Host)},
               {"dns_server", Text8(settings.DnsServer)},
               {"finish_status", finishStatus},
               {"hops_discovered", session->HopsDiscovered()},
               {"rows", RowsJson(rows)},
               {"log", logJson}});
  }

  if (!options.outputFile.empty() && finishStatus != kFinishNotStarted) {
    try {
      WriteTraceFile(options.outputFile, typed.Display, TraceFileRowsOf(rows));
    } catch (const std::exception& failure) {
      std::cerr << failure.what() << '\n';
      return kExitFailed;
    }
  }

  if (interrupted) return kExitInterrupted;
  return finishStatus == kFinishNotStarted ? kExitFailed : kExitDone;
}

}  // namespace

Command AddTraceCommand(CLI::App& app) {
  auto options = std::make_shared<TraceOptions>();
  app.add_flag("-n", options->noLookup, "Do not look up the hops' names");
  app.add_option("-m", options->maxHops, "Hop numbers to probe (MaxHops)")->capture_default_str();
  app.add_option("-P", options->maxParallel, "Hop threads per wave (MaxParallel)")->capture_default_str();
  app.add_option("--dns", options->dns, "DNS server for the names, ADDR[:PORT] (default: first of /etc/resolv.conf)");
  app.add_option("-o", options->outputFile, "Also write the trace results file FILE, as the window's Save does");
  app.add_flag("--json", options->json, "Print one JSON object with the rows and the whole log");
  app.add_option("TARGET", options->target, "Host name, dotted IPv4 address or web address to trace");
  return {&app, [options, &app] {
            if (options->target.empty()) {
              std::cerr << app.help();
              return static_cast<int>(kExitUsage);
            }
            return RunTrace(*options);
          }};
}
