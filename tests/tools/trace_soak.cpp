// trace_soak: whole traces through one trace session in this one process, as a front end runs
// them, while it counts what the process holds: threads (/proc/self/task), descriptors
// (/proc/self/fd) and resident memory. The lab tests run it inside a lab's client namespace and
// judge the JSON it prints on stdout.
//
//   trace_soak load COUNT DNS TARGET IP[=NAME]...
//       COUNT traces of TARGET one after another over one session; each must finish with status 0
//       and exactly the rows given (address, and name when given), the last row being the target's.
//   trace_soak leaks DNS TARGET UNKNOWN_NAME CANCEL_TARGET
//       a trace of TARGET, a failed trace (UNKNOWN_NAME does not resolve) and a trace of
//       CANCEL_TARGET cancelled 300 ms after its start, each between two counts.
//
// Every loop is bounded: a trace that has not finished after 60 s ends the run (exit 1).

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/event_loop.h"
#include "engine/trace_session.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizer's own allocator keeps freed memory for a while
#else
constexpr bool kSanitized = false;
#endif

int CountEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Holdings {
  int threads = CountEntries("/proc/self/task");
  int descriptors = CountEntries("/proc/self/fd") - 1;  // less the one that lists them
  long rssKb = ResidentKb();
};

json ToJson(const Holdings& h) { return {{"threads", h.threads}, {"descriptors", h.descriptors}, {"rss_kb", h.rssKb}}; }

// A thread that has returned may take a moment to leave /proc/self/task; give it up to a second.
Holdings Settled(int threads) {
  const auto deadline = Clock::now() + 1s;
  Holdings h;
  while (h.threads > threads && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    h = Holdings();
  }
  return h;
}

class Listener : public TTraceSessionListener {
public:
  void RowChanged(int, const TResultRow&, bool) override {}
  void LogLine(const TLogLine&) override {}
  void Finished(int, int) override { finished = true; }
  bool finished = false;
};

struct Runner {
  std::shared_ptr<TEventLoop> loop = std::make_shared<TEventLoop>();
  Listener listener;
  TTraceSession session{loop, listener};
  std::string dns;

  // One trace to its end; `cancelAfter` > 0 cancels it that long after the start.
  void Trace(const std::string& target, std::chrono::milliseconds cancelAfter = 0ms) {
    TTraceSettings settings;
    settings.Host = target;
    settings.DnsServer = dns;
    listener.finished = false;
    const auto start = Clock::now();
    session.Start(settings);
    bool cancelled = false;
    loop->Run([&] { return listener.finished || Clock::now() - start > 60s; },
              [&] {
                if (cancelAfter > 0ms && !cancelled && Clock::now() - start >= cancelAfter) {
                  cancelled = true;
                  session.Cancel();
                }
              },
              10);
    if (!listener.finished) {
      std::cerr << "trace_soak: a trace of " << target << " did not finish within 60 s\n";
      std::exit(1);
    }
  }
};

struct ExpectedRow {
  std::string ip;
  std::string name;  // empty: not compared
};

std::string RowsText(const std::vector<TResultRow>& rows) {
  std::string text;
  for (const TResultRow& row : rows) text += row.Hop + " " + row.IP + " " + row.Host + "; ";
  return text;
}

bool RowsAsExpected(const std::vector<TResultRow>& rows, const std::vector<ExpectedRow>& expected) {
  if (rows.size() != expected.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Hop != std::to_string(i + 1) || rows[i].IP != expected[i].ip) return false;
    if (!expected[i].name.empty() && rows[i].Host != expected[i].name) return false;
  }
  return true;
}

int Load(int count, const std::string& dns, const std::string& target, const std::vector<ExpectedRow>& expected) {
  const Holdings before;
  Runner runner;
  runner.dns = dns;
  json out = {{"traces", count}, {"sanitized", kSanitized}, {"before", ToJson(before)}};
  int right = 0;
  json wrong = json::array();
  const auto start = Clock::now();
  for (int i = 1; i <= count; ++i) {
    runner.Trace(target);
    const bool ok = runner.session.FinishStatus() == 0 && RowsAsExpected(runner.session.Table().Rows(), expected);
    right += ok;
    if (!ok && wrong.size() < 5)
      wrong.push_back({{"trace", i}, {"finish_status", runner.session.FinishStatus()},
                       {"rows", RowsText(runner.session.Table().Rows())}});
    // The first trace sets up what a process keeps for good (allocator arenas, thread stacks).
    if (i == 1) out["after_first"] = ToJson(Settled(before.threads));
  }
  out["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
  out["after"] = ToJson(Settled(before.threads));
  out["right"] = right;
  out["wrong"] = wrong;
  std::cout << out.dump() << std::endl;
  return 0;
}

int Leaks(const std::string& dns, const std::string& target, const std::string& unknown, const std::string& cancelTarget) {
  Runner runner;
  runner.dns = dns;
  json cases = json::array();
  auto measure = [&](const std::string& kind, const std::string& host, std::chrono::milliseconds cancelAfter) {
    const Holdings before;
    runner.Trace(host, cancelAfter);
    const Holdings after = Settled(before.threads);
    cases.push_back({{"kind", kind},
                     {"finish_status", runner.session.FinishStatus()},
                     {"rows", runner.session.Table().Rows().size()},
                     {"before", ToJson(before)},
                     {"after", ToJson(after)}});
  };
  measure("trace", target, 0ms);
  measure("failed", unknown, 0ms);
  measure("cancelled", cancelTarget, 300ms);
  std::cout << json{{"cases", cases}}.dump() << std::endl;
  return 0;
}

int Usage() {
  std::cerr << "usage: trace_soak load COUNT DNS TARGET IP[=NAME]...\n"
               "       trace_soak leaks DNS TARGET UNKNOWN_NAME CANCEL_TARGET\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer starts a thread of its own with the first thread of the program: let it do so
  // before anything is counted.
  std::thread([] {}).join();
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 5 && args[0] == "load") {
    std::vector<ExpectedRow> expected;
    for (size_t i = 4; i < args.size(); ++i) {
      const size_t equals = args[i].find('=');
      expected.push_back({args[i].substr(0, equals), equals == std::string::npos ? "" : args[i].substr(equals + 1)});
    }
    return Load(std::atoi(args[1].c_str()), args[2], args[3], expected);
  }
  if (args.size() == 5 && args[0] == "leaks") return Leaks(args[1], args[2], args[3], args[4]);
  return Usage();
}
