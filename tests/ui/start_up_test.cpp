// Start-up: the mode a command line chooses, and what the trace window does when first shown.
// A trace started here goes to 127.0.0.1 only, with no DNS server (every hop is "unknown").

#include <gtest/gtest.h>

#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <string>
#include <vector>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "support/command_line.h"
#include "trace_window_support.h"
#include "ui/start_up.h"
#include "ui/trace_window.h"

using namespace uitest;

namespace {

struct ModeCase {
  std::vector<std::string> arguments;  // after the program's own word
  TStartMode mode;
  std::string traced;  // what the trace window traces at first show; empty: nothing
};

const ModeCase kModes[] = {
    {{}, TStartMode::Trace, ""},
    {{"127.0.0.1"}, TStartMode::Trace, "127.0.0.1"},
    {{"127.0.0.1", "198.18.0.9"}, TStartMode::Trace, "127.0.0.1"},  // only word 1 is an address
    {{"127.0.0.1", "-w"}, TStartMode::WhoIsOnly, ""},
    {{"-w"}, TStartMode::WhoIsOnly, ""},
    {{"-W", "127.0.0.1"}, TStartMode::WhoIsOnly, ""},
    {{"127.0.0.1", "-W"}, TStartMode::WhoIsOnly, ""},
    {{"-x", "127.0.0.1"}, TStartMode::Trace, ""},  // word 1 is a switch
    {{"127.0.0.1", "-x"}, TStartMode::Trace, "127.0.0.1"},
};

std::string Describe(const ModeCase& c) {
  std::string text = "zentiq-traceroute";
  for (const std::string& word : c.arguments) text += " " + word;
  return text;
}

}  // namespace

TEST(StartUp, TheCommandLineChoosesTheModeAndTheFirstShowTracesOnlyAnAddressInWordOne) {
  TestApp();
  PrimaryDnsServer.clear();
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(Describe(c));
    std::vector<std::string> words = {"/usr/bin/zentiq-traceroute"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    SetCommandLineArgs(words);
    EXPECT_EQ(StartMode(), c.mode);
    if (c.mode != TStartMode::Trace) continue;

    TFormTraceRoute window;
    window.show();
    if (c.traced.empty()) {
      WaitUntil([] { return false; }, 100);
      EXPECT_EQ(window.EditURL->text(), "");
      EXPECT_EQ(LogLines(window), QStringList({"Welcome to Zentiq TraceRoute"}));
      continue;
    }
    ASSERT_TRUE(WaitUntil([&] { return LogLines(window).contains("Trace Completed"); }, 20000));
    EXPECT_EQ(window.EditURL->text(), QString::fromStdString("http://" + c.traced + "/"));
    const QStringList log = LogLines(window);
    EXPECT_EQ(log.front(), "Primary DNS: ");
    // Started, or refused at once where this process may not open ICMP sockets.
    EXPECT_TRUE(log.contains(QString::fromStdString("Starting Trace for " + c.traced + "...")) ||
                window.Session().FinishStatus() == 3)
        << log.join("\n").toStdString();
    EXPECT_TRUE(IsIdle(window));
    // Showing it again does not trace again.
    window.hide();
    window.show();
    WaitUntil([] { return false; }, 100);
    EXPECT_FALSE(window.Tracing());
    EXPECT_EQ(LogLines(window), log);
  }
  SetCommandLineArgs(std::vector<std::string>{});
}

TEST(StartUp, TheApplicationCarriesTheTitleAndTheProgramIcon) {
  QApplication::setWindowIcon(QIcon());
  SetUpApplication(TestApp());
  EXPECT_EQ(QApplication::applicationName(), "Zentiq TraceRoute");
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_FALSE(QApplication::windowIcon().pixmap(64, 64).isNull());
}
