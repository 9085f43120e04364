// zentiq-trace TARGET: a whole trace through the engine, shown as the main window shows it: the
// log lines of types 3 and 4 as they come and the results table at the end, or one JSON object.
//
// The trace runs on the engine's threads; this thread owns the controller and runs a small event
// loop that delivers its events. SIGINT and SIGTERM are blocked before the first thread starts
// (threads inherit the mask) and collected by the loop, so Ctrl-C never interrupts a network wait
// of a hop thread: it cancels the trace, which then ends at once with what it has (exit 130).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/event_loop.h"
#include "engine/name_server.h"
#include "engine/results_table.h"
#include "engine/trace_route.h"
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

struct LogLine {
  int type;
  std::string text;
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

void PrintTable(const std::vector<TResultRow>& rows) {
  size_t widths[4] = {3, 2, 4, 4};
  for (const TResultRow& row : rows) {
    widths[0] = std::max(widths[0], row.Hop.size());
    widths[1] = std::max(widths[1], row.IP.size());
    widths[2] = std::max(widths[2], row.Host.size());
    widths[3] = std::max(widths[3], row.Time.size());
  }
  auto line = [&](const std::string& hop, const std::string& ip, const std::string& host, const std::string& time) {
    std::string text = std::string(widths[0] - hop.size(), ' ') + hop + "  " + ip +
                       std::string(widths[1] - ip.size(), ' ') + "  " + host +
                       std::string(widths[2] - host.size(), ' ') + "  " + time;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  line("Hop", "IP", "Host", "Time");
  // A hop that never answered is a blank row in the window; as text a blank line would look like
  // the end of the table, so it shows its number and the usual "*" of a hop without a reply.
  for (size_t i = 0; i < rows.size(); ++i) {
    const TResultRow& row = rows[i];
    if (row == TResultRow{})
      line(std::to_string(i + 1), "*", "", "");
    else
      line(row.Hop, row.IP, row.Host, row.Time);
  }
}

nlohmann::json RowsJson(const std::vector<TResultRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const TResultRow& row : rows) {
    list.push_back({{"hop", Text8(row.Hop)},
                    {"ip", Text8(row.IP)},
                    {"host", Text8(row.Host)},
                    {"time", Text8(row.Time)},
                    {"row_icon", row.RowIcon},
                    {"host_icon", row.HostIcon == kIconNone ? nlohmann::json(nullptr) : nlohmann::json(row.HostIcon)}});
  }
  return list;
}

int RunTrace(const TraceOptions& options) {
  if (std::string refusal = TTraceRoute::CheckLimits(options.maxHops, options.maxParallel); !refusal.empty()) {
    std::cerr << refusal << '\n';
    return kExitUsage;
  }
  if (!options.dns.empty()) {
    std::string address;
    int port;
    if (!ParseDnsServer(options.dns, address, port)) {
      std::cerr << "--dns needs a dotted IPv4 address, optionally with :PORT (1-65535): " << options.dns << '\n';
      return kExitUsage;
    }
    PrimaryDnsServer = address;
    PrimaryDnsPort = port;
  } else {
    DiscoverPrimaryDnsServer();
  }

  TTypedAddress typed;
  try {
    typed = ReduceTypedAddress(options.target);
  } catch (const std::exception& failure) {
    return ReportFailure(failure, options.json);
  }

  const bool human = !options.json;
  InterruptCatcher interrupts;
  Progress progress(human && isatty(STDERR_FILENO));
  auto loop = std::make_shared<TEventLoop>();
  auto route = std::make_unique<TTraceRoute>(loop);
  TResultsTable table;
  std::vector<LogLine> log;
  bool started = false;
  bool finished = false;
  int finishStatus = 0;
  int hopsDiscovered = 0;
  int answered = 0;

  route->OnInfo = [&](TTraceRoute&, const std::string& msg, int msgType) {
    log.push_back({msgType, msg});
    if (human && started && TResultsTable::ShownInLog(msgType)) {
      progress.Clear();
      std::fwrite(msg.data(), 1, msg.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  };
  route->OnUpdate = [&](TTraceRoute& sender, int list, int index) {
    table.ApplyUpdate(sender, list, index);
    if (list == kListAddress && !sender.HopAddress[index].empty()) ++answered;
  };
  route->OnFinish = [&](TTraceRoute&, int status, int hops) {
    finished = true;
    finishStatus = status;
    hopsDiscovered = hops;
  };

  route->Host = typed.Host;
  route->Lookup = !options.noLookup;
  route->MaxHops = options.maxHops;
  route->MaxParallel = options.maxParallel;
  route->Start();
  started = true;
  // Only once the trace runs (its events come through the loop below, so this line still leads
  // them): a trace that could not start reports just its one message.
  if (human && !finished) std::cout << "Primary DNS: " << PrimaryDnsServer << std::endl;

  bool interrupted = false;
  loop->Run([&] { return finished; },
            [&] {
              if (!interrupted && interrupts.Interrupted()) {
                interrupted = true;
                route->Cancel();
              }
              progress.Tick(answered);
            });
  const std::string tracedHost = route->Host;
  route.reset();  // joins every thread of the trace
  progress.Clear();

  if (human) {
    if (finishStatus == kFinishNotStarted) {
      // Start refused before any thread ran: its one message is the failure's.
      for (const LogLine& line : log) std::cerr << line.text << '\n';
    } else {
      std::cout << "Trace Completed\n";
      PrintTable(table.Rows());
    }
    std::fflush(stdout);
  } else {
    nlohmann::json logJson = nlohmann::json::array();
    for (const LogLine& line : log) logJson.push_back({{"type", line.type}, {"text", Text8(line.text)}});
    PrintJson({{"target", Text8(options.target)},
               {"display", Text8(typed.Display)},
               {"host", Text8(tracedHost)},
               {"dns_server", Text8(PrimaryDnsServer)},
               {"finish_status", finishStatus},
               {"hops_discovered", hopsDiscovered},
               {"rows", RowsJson(table.Rows())},
               {"log", logJson}});
  }

  if (!options.outputFile.empty() && finishStatus != kFinishNotStarted) {
    std::vector<TTraceFileRow> rows;
    for (const TResultRow& row : table.Rows()) rows.push_back({row.Hop, row.IP, row.Host, row.Time});
    try {
      WriteTraceFile(options.outputFile, typed.Display, rows);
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
