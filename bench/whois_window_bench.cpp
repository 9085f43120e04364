// Peak memory and time of showing large whois answers in the whois window: the real window,
// offscreen, asks the test whois server on loopback for answers of 1, 16 and 64 MiB.
//   whois_window_bench            one child process per size, then the table
//   whois_window_bench MIB        one size in this process: "MIB PEAK_GROWTH_BYTES SHOW_MS LINES"
// The peak is VmHWM, reset before the lookup (clear_refs 5), less the resident size then; the time
// runs from LookupAddress to the end of the first paint of the answer.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/whois.h"
#include "support/command_line.h"
#include "tests/support/child_process.h"
#include "tests/tools/whois_server_process.h"
#include "ui/answer_view.h"
#include "ui/whois_window.h"

namespace {

long StatusBytes(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong() * 1024;
  return -1;
}

int MeasureOne(int argc, char** argv, long mib) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetCommandLineArgs({"zentiq-traceroute"});
  const long size = mib << 20;
  WhoisServerProcess server({"--mode", "big", "--size", std::to_string(size)});
  // The server builds its answer on its first connection: a first query, not measured, has it ready.
  {
    TIdWhois warmUp;
    warmUp.Host = "127.0.0.1";
    warmUp.Port = server.Port();
    warmUp.ReadTimeout = 20000;
    if (warmUp.Query("198.18.0.1").size() != static_cast<size_t>(size)) return std::fprintf(stderr, "short answer\n"), 1;
  }
  TFormWhoIs form;
  form.findChild<QComboBox*>("ComboBox1")->setItemText(form.findChild<QComboBox*>("ComboBox1")->currentIndex(), "127.0.0.1");
  form.WhoIs().Port = server.Port();
  form.WhoIs().ReadTimeout = 20000;
  form.show();
  QApplication::processEvents();
  auto* memo = form.findChild<TAnswerView*>("Memo");

  QFile clear("/proc/self/clear_refs");
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return std::fprintf(stderr, "cannot reset VmHWM\n"), 1;
  clear.close();
  const long before = StatusBytes("VmRSS:");
  QElapsedTimer clock;
  clock.start();
  form.LookupAddress("198.18.0.1", "198.18.0.1");
  memo->viewport()->repaint();
  const qint64 showMs = clock.elapsed();
  const long growth = StatusBytes("VmHWM:") - before;
  std::printf("%ld %ld %lld %d\n", mib, growth, static_cast<long long>(showMs), memo->LineCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return MeasureOne(argc, argv, std::atol(argv[1]));
  std::printf("whois window: answers from the test whois server on loopback, shown offscreen\n");
  std::printf("  %-8s %-16s %-14s %-10s %s\n", "answer", "peak growth", "growth/answer", "show ms", "lines");
  for (long mib : {1l, 16l, 64l}) {
    test::ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    const test::ProcessResult run = test::RunProcess({"/proc/self/exe", std::to_string(mib)}, options);
    long size = 0, growth = 0, lines = 0;
    long long showMs = 0;
    if (run.exitStatus != 0 || std::sscanf(run.out.c_str(), "%ld %ld %lld %ld", &size, &growth, &showMs, &lines) != 4) {
      std::fprintf(stderr, "whois_window_bench %ld: failed (%d): %s%s\n", mib, run.exitStatus, run.out.c_str(), run.err.c_str());
      return 1;
    }
    std::printf("  %4ld MiB %10.1f MiB %12.2fx %10lld %ld\n", mib, growth / 1048576.0, growth / double(mib << 20), showMs, lines);
  }
  return 0;
}
