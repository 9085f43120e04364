// zentiq-trace TARGET: a whole trace through the engine, shown as the main window shows it: the
// log lines of types 3 and 4 as they come and the results table at the end, or one JSON object,
// or CSV. With -c or --watch the session goes on in cycles after the trace; their figures show
// live on a terminal and as a final table (see stats_output.h).
//
// The trace runs on the engine's threads; this thread owns the controller and runs a small event
// loop that delivers its events. SIGINT and SIGTERM are blocked before the first thread starts
// (threads inherit the mask) and collected by the loop, so Ctrl-C never interrupts a network wait
// of a hop thread: it cancels the trace, which then ends at once with what it has (exit 130).
// Ctrl-C while the target's name is still being resolved ends the program at once (exit 130,
// nothing printed): there is no trace yet.

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/utc_time.h"
#include "cli/commands.h"
#include "cli/live_view.h"
#include "cli/metrics_command.h"
#include "cli/output.h"
#include "cli/resolved_target.h"
#include "cli/server_address.h"
#include "cli/stats_output.h"
#include "cli/table_output.h"
#include "engine/event_loop.h"
#include "engine/name_server.h"
#include "engine/trace_route.h"
#include "engine/trace_session.h"
#include "net/icmp_socket.h"
#include "net/stack.h"
#include "report/as_fields.h"
#include "report/trace_report.h"
#include "support/trace_file.h"
#include "support/uri.h"

namespace {

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report an interrupted command

struct TraceOptions {
  bool noLookup = false;
  bool ipv4 = false;
  bool ipv6 = false;
  int maxHops = 30;
  int maxParallel = 30;
  std::string dns;
  std::string wait;
  std::string outputFile;
  bool json = false;
  bool csv = false;
  int count = 0;
  bool watch = false;
  double interval = 1;
  double timeout = 0;
  std::string metrics;
  std::string targetsFile;
  std::vector<std::string> targets;
  bool asn = false;
  std::string asnZone;
  std::string target;  // the one target of a trace
};

// Below this interval only a privileged user may repeat, as ping has it: a flood is theirs to send.
constexpr double kShortestUnprivilegedInterval = 0.2;


// Empty when the repeat options fit together, else why not.
std::string CheckRepeatOptions(const TraceOptions& options, bool countGiven, bool intervalGiven, bool timeoutGiven) {
  if (countGiven && options.count < 1) return "-c needs a count of 1 or more";
  const bool repeat = countGiven || options.watch;
  if ((intervalGiven || timeoutGiven) && !repeat) return "-i and --timeout need -c COUNT or --watch";
  if (!(options.interval > 0) || !std::isfinite(options.interval) || options.interval > 3600)
    return "-i needs a number of seconds above 0 and at most 3600";
  if (timeoutGiven && (!(options.timeout > 0) || options.timeout > 60))
    return "--timeout needs a number of seconds above 0 and at most 60";
  if (!options.targetsFile.empty() && options.metrics.empty()) return "--targets needs --metrics";
  if (!options.metrics.empty()) {
    if (!options.watch) return "--metrics needs --watch";
    if (options.json || options.csv || !options.outputFile.empty()) return "--metrics prints no results: leave out --json, --csv and -o";
    if (options.targets.empty() && options.targetsFile.empty()) return "--metrics needs a TARGET or --targets FILE";
  } else if (options.targets.size() > 1) {
    return "several targets need --metrics";
  }
  if (repeat && options.interval < kShortestUnprivilegedInterval && geteuid() != 0 &&
      AvailableIcmpSocketKind() != TIcmpSocketKind::Raw)
    return "-i below 0.2 seconds needs root or a raw ICMP socket (cap_net_raw)";
  return {};
}

// "ADDR" or "ADDR:PORT" with a dotted IPv4 address, or an IPv6 address bare or in brackets
// ("[ADDR]:PORT"); false when it is none of these.
bool ParseDnsServer(const std::string& text, std::string& address, int& port) {
  port = 53;
  if (!SplitServerAddress(text, address, port)) return false;
  // A bracketed address is IPv6, a bare one with a port IPv4.
  return text.starts_with('[') || TIdStack::IsIPv6Address(text) ? TIdStack::IsIPv6Address(address)
                                                                 : TIdStack::IsDottedAddress(address);
}

// "MAX[,HERE[,NEAR]]" in seconds, fractions allowed; false when it is not. MAX is above 0 and at
// most 8, so that a hop's three attempts fit in the 25 s a wave is waited for; HERE and NEAR are
// 0 (that rule off) or more.
bool ParseWaitPolicy(const std::string& text, TWaitPolicy& policy) {
  std::vector<double> numbers;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
    size_t used = 0;
    try {
      numbers.push_back(std::stod(part, &used));
    } catch (const std::exception&) {
      return false;
    }
    if (used != part.size() || numbers.size() > 3) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  policy = TWaitPolicy{numbers[0]};
  if (numbers.size() > 1) policy.Here = numbers[1];
  if (numbers.size() > 2) policy.Near = numbers[2];
  return policy.MaxSeconds > 0 && policy.MaxSeconds <= 8;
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
  TracePrinter(bool human, bool live)
      : human_(human), progress_(human && isatty(STDERR_FILENO)), live_(human && live && isatty(STDOUT_FILENO)) {}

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
  void HopStatsChanged(int, const THopStats&) override { live_.MarkChanged(); }

  // Called once Start has returned: a trace that could not start reported its one message
  // inside Start, and that message goes to stderr instead.
  void Started() { started_ = true; }
  bool IsFinished() const { return finished_; }
  // While the trace runs the activity marker, during the cycles the live table.
  void Tick(const TTraceSession& session) {
    if (!finished_) return progress_.Tick(answered_);
    progress_.Clear();
    if (!session.Cycling()) return;
    live_.Draw([&] {
      std::vector<std::string> lines = {"zentiq-trace " + session.Settings().Host + ": cycle " +
                                            std::to_string(session.Stats().front().Sent()) + " (Ctrl-C ends)",
                                        ""};
      for (std::string& line : StatsTableLines(session.Table().Rows(), session.Stats())) lines.push_back(std::move(line));
      return lines;
    });
  }
  void ClearProgress() {
    progress_.Clear();
    live_.Leave();
  }

private:
  bool human_;
  bool started_ = false;
  bool finished_ = false;
  int answered_ = 0;
  Progress progress_;
  LiveView live_;
};

int RunTrace(const TraceOptions& options, bool countGiven, bool intervalGiven, bool timeoutGiven) {
  if (std::string refusal = CheckRepeatOptions(options, countGiven, intervalGiven, timeoutGiven); !refusal.empty()) {
    std::cerr << refusal << '\n';
    return kExitUsage;
  }
  if (std::string refusal = TTraceRoute::CheckLimits(options.maxHops, options.maxParallel); !refusal.empty()) {
    std::cerr << refusal << '\n';
    return kExitUsage;
  }
  TTraceSettings settings;
  if (!options.dns.empty()) {
    if (!ParseDnsServer(options.dns, settings.DnsServer, settings.DnsPort)) {
      std::cerr << "--dns needs a dotted IPv4 address, optionally with :PORT (1-65535), or an IPv6 address, "
                   "[ADDR]:PORT with a port: "
                << options.dns << '\n';
      return kExitUsage;
    }
  } else {
    DiscoverPrimaryDnsServer();
    settings.DnsServer = PrimaryDnsServer;
  }

  if (!options.wait.empty() && !ParseWaitPolicy(options.wait, settings.Wait)) {
    std::cerr << "-w needs MAX[,HERE[,NEAR]] in seconds: MAX above 0 and at most 8, HERE and NEAR 0 or more: "
              << options.wait << '\n';
    return kExitUsage;
  }

  settings.AsLookup = options.asn;
  if (!options.asnZone.empty()) {
    const auto zones = AsZonesUnder(options.asnZone);
    if (!zones) {
      std::cerr << "--asn-zone needs a host name such as asn.example.net: " << options.asnZone << '\n';
      return kExitUsage;
    }
    settings.AsZones = *zones;
  }

  if (!options.metrics.empty()) {
    settings.Lookup = !options.noLookup;
    settings.MaxHops = options.maxHops;
    settings.MaxParallel = options.maxParallel;
    settings.Repeat.Forever = true;
    settings.Repeat.IntervalSeconds = options.interval;
    settings.Repeat.TimeoutSeconds = options.timeout;
    // Series need only the counts; no timeline is drawn, so each hop keeps just its last result.
    settings.Repeat.History = 1;
    return RunMetricsExporter({options.metrics, options.targetsFile, options.targets}, settings);
  }

  TTypedAddress typed;
  try {
    typed = ReduceTypedAddress(options.target);
  } catch (const std::exception& failure) {
    return ReportFailure(failure, options.json);
  }
  const TAddressFamily family =
      options.ipv4 ? TAddressFamily::IPv4 : options.ipv6 ? TAddressFamily::IPv6 : TAddressFamily::Any;
  if ((options.ipv4 && TIdStack::IsIPv6Address(typed.Host)) || (options.ipv6 && TIdStack::IsDottedAddress(typed.Host))) {
    std::cerr << (options.ipv4 ? "-4" : "-6") << " cannot trace the address of the other family: " << typed.Host << '\n';
    return kExitUsage;
  }
  settings.Host = typed.Host;
  settings.Lookup = !options.noLookup;
  settings.MaxHops = options.maxHops;
  settings.MaxParallel = options.maxParallel;
  settings.Repeat.Cycles = options.count;
  settings.Repeat.Forever = options.watch;
  settings.Repeat.IntervalSeconds = options.interval;
  settings.Repeat.TimeoutSeconds = options.timeout;
  const bool repeat = settings.Repeat.On();

  const bool human = !options.json && !options.csv;
  const std::string started = UtcTimeNow();
  InterruptCatcher interrupts;
  TracePrinter printer(human, repeat);
  auto loop = std::make_shared<TEventLoop>();
  std::shared_ptr<THopNetwork> network =
      ResolveTarget(settings.Host, DefaultHopNetwork(family), [&] { return interrupts.Interrupted(); });
  if (!network) return kExitInterrupted;
  auto session = std::make_unique<TTraceSession>(loop, printer, network);
  session->Start(settings);
  printer.Started();
  // Only once the trace runs (its events come through the loop below, so this line still leads
  // them): a trace that could not start reports just its one message.
  if (human && !printer.IsFinished()) std::cout << "Primary DNS: " << settings.DnsServer << std::endl;

  bool interrupted = false;
  // The networks of the last responders may still be on their way when the trace ends.
  loop->Run([&] { return printer.IsFinished() && !session->Cycling() && !session->AsPending(); },
            [&] {
              if (!interrupted && interrupts.Interrupted()) {
                interrupted = true;
                session->Cancel();
              }
              printer.Tick(*session);
            });
  printer.ClearProgress();
  const std::string ended = UtcTimeNow();
  const int finishStatus = session->FinishStatus();
  const std::vector<TResultRow>& rows = session->Table().Rows();
  const std::vector<THopStats>& stats = session->Stats();

  if (!options.json && finishStatus == kFinishNotStarted) {
    for (const TLogLine& line : session->Log()) std::cerr << line.Text << '\n';
  } else if (options.csv) {
    const std::string csv = TraceReportCsv(*session);
    std::fwrite(csv.data(), 1, csv.size(), stdout);
    std::fflush(stdout);
  } else if (human) {
    std::cout << "Trace Completed\n";
    std::cout.flush();
    PrintTable(rows, options.asn ? AsCells(rows, *session) : std::vector<std::string>{});
    if (!stats.empty()) {
      std::printf("\n%llu cycles every %g s:\n", static_cast<unsigned long long>(session->CyclesSent()),
                  options.interval);
      for (const std::string& line : StatsTableLines(rows, stats)) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      }
      for (const TLogLine& line : session->Log()) {
        if (line.Type != kMsgRouteChanged) continue;
        std::fwrite(line.Text.data(), 1, line.Text.size(), stdout);
        std::fputc('\n', stdout);
      }
    }
    std::fflush(stdout);
  } else {
    PrintJson(TraceReportJson(*session, {options.target, typed.Display, started, ended}));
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
  auto* ipv4 = app.add_flag("-4", options->ipv4, "Trace over IPv4 only (a name's A address)");
  app.add_flag("-6", options->ipv6, "Trace over IPv6 only (a name's AAAA address)")->excludes(ipv4);
  app.add_option("-m", options->maxHops, "Hop numbers to probe (MaxHops)")->capture_default_str();
  app.add_option("-P", options->maxParallel, "Hop threads per wave (MaxParallel)")->capture_default_str();
  app.add_option("--dns", options->dns,
                 "DNS server for the names, ADDR[:PORT] or [IPV6]:PORT (default: first of /etc/resolv.conf)");
  app.add_option("-w", options->wait,
                 "Wait as traceroute does, in seconds (HERE 3, NEAR 10 unless given): a probe gives up NEAR "
                 "times a higher hop's round trip after it was sent; slower routers show as silent")
      ->type_name("MAX[,HERE[,NEAR]]");
  app.add_option("-o", options->outputFile, "Also write the trace results file FILE, as the window's Save does");
  auto* json = app.add_flag("--json", options->json, "Print one JSON object with the rows and the whole log");
  app.add_flag("--csv", options->csv, "Print the final table as CSV with a header line")->excludes(json);
  auto* count = app.add_option("-c", options->count, "After the trace, probe every hop COUNT more times (cycles)")
                    ->type_name("COUNT");
  app.add_flag("--watch", options->watch, "After the trace, probe every hop each interval until Ctrl-C")->excludes(count);
  auto* interval = app.add_option("-i", options->interval,
                                  "Seconds between cycles (default 1; below 0.2 only for root or a raw socket)")
                       ->type_name("SECONDS");
  auto* timeout =
      app.add_option("--timeout", options->timeout, "Seconds a cycle's probe waits for its reply (default: the interval, at least 2)")
          ->type_name("SECONDS");
  auto* asn = app.add_flag("-z,--asn", options->asn,
               "Show each responder's network (AS number and name), asked of the IP-to-ASN service through "
               "the same DNS server as the names (two more queries per new address)");
  app.add_option("--asn-zone", options->asnZone,
                 "With -z, ask origin.SUFFIX, origin6.SUFFIX and SUFFIX instead of the public service's zones")
      ->type_name("SUFFIX")
      ->needs(asn);
  app.add_option("--metrics", options->metrics,
                 "With --watch: watch every TARGET and serve their figures for Prometheus at http://ADDR:PORT/metrics")
      ->type_name("ADDR:PORT");
  app.add_option("--targets", options->targetsFile,
                 "With --metrics: also watch the targets of FILE, one a line (# comments), re-read on SIGHUP")
      ->type_name("FILE");
  app.add_option("TARGET", options->targets,
                 "Host name, dotted IPv4 address, IPv6 address or web address to trace (a name with an IPv4 "
                 "address is traced over IPv4, one with only IPv6 over IPv6)");
  return {&app, [options, &app, count, interval, timeout] {
            if (!options->targets.empty()) options->target = options->targets.front();
            if (options->target.empty() && options->metrics.empty()) {
              std::cerr << app.help();
              return static_cast<int>(kExitUsage);
            }
            return RunTrace(*options, count->count() > 0, interval->count() > 0, timeout->count() > 0);
          }};
}
