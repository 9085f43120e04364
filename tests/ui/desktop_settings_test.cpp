// The desktop settings file: what the windows were left with comes back at the next start (in a
// temporary XDG config folder), a place on no screen gives the designed one, and a file that
// cannot be used gives the defaults, one log line, and stays as it was.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "tests/support/scripted_network.h"
#include "tests/temp_folder.h"
#include "trace_window_support.h"
#include "ui/address_history.h"
#include "ui/desktop_settings.h"
#include "ui/start_up.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"
#include "ui/window_layout.h"

using namespace uitest;

namespace {

// A start of the program as RunProgram makes it, without the event loop.
struct ProgramRun {
  // Member order matters here: settings is initialised first, so the file is read before the trace
  // window exists, and the whois window is already built when the constructor body applies the
  // settings to both windows.
  explicit ProgramRun(std::shared_ptr<test::ScriptedNetwork> network)
      : settings(DesktopSettingsPath()), traceRoute(nullptr, std::move(network)) {
    StartFromSettings(&traceRoute, whoIs, settings);
    traceRoute.show();
  }
  // End passes settings.State(), the state read at start, as the base for the captured state and
  // writes the result; the -w test shows that settings with no window to capture them keep the
  // values read from the file.
  void End() { settings.Write(CaptureDesktop(&traceRoute, whoIs, settings.State())); }
  TDesktopSettings settings;
  TFormTraceRoute traceRoute;
  TFormWhoIs whoIs;
};

class DesktopSettings : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    PrimaryDnsServer = "198.18.0.53";
    // XDG_CONFIG_HOME points at the temporary folder so each test reads and writes its own
    // settings file; TearDown restores the old value, or unsets the variable if it was unset or
    // empty.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    test::ScriptedRoute route;
    // A scripted route with distance 3 lets the traces finish without a real network.
    route.distance = 3;
    network_ = std::make_shared<test::ScriptedNetwork>(route);
  }
  void TearDown() override {
    if (oldConfig_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
  }
  // This is the settings file inside the temporary config folder; the first test checks that
  // DesktopSettingsPath resolves to exactly this path.
  std::string File() const { return folder_ / "zentiq-traceroute/zentiq-traceroute.conf"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Centres the designed 604 by 525 area on the primary screen's available area, then shifts it by
  // the frame offset, since geometry() leaves out the frame that frameGeometry() includes; with no
  // frame the offset is zero.
  static QRect DesignedCentred(const TFormTraceRoute& window) {
    QRect designed(QPoint(), QSize(604, 525));
    designed.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return QRect(designed.topLeft() + (window.geometry().topLeft() - window.frameGeometry().topLeft()), designed.size());
  }

  TempFolder folder_;
  std::string oldConfig_;
  std::shared_ptr<test::ScriptedNetwork> network_;
};

}  // namespace

TEST_F(DesktopSettings, TheFileIsTheOneOfTheXdgConfigFolder) {
  EXPECT_EQ(DesktopSettingsPath().toStdString(), File());
}

TEST_F(DesktopSettings, HistoryAndLayoutSurviveARestart) {
  const QRect place(30, 40, 700, 520);
  QList<int> split, widths;
  QString server;
  {
    ProgramRun first(network_);
    EXPECT_FALSE(std::filesystem::exists(File()));  // nothing yet, and no complaint about it
    // A missing file adds no problem line, so the log holds only the welcome line.
    EXPECT_EQ(LogLines(first.traceRoute), QStringList({"Welcome to Zentiq TraceRoute"}));
    for (const char* target : {"198.18.9.9", "target.lab"}) {
      first.traceRoute.SetAddressText(target);
      first.traceRoute.ButtonTraceClick();
      // Each trace is waited out, so both targets are in the history before the next trace starts.
      ASSERT_TRUE(WaitUntil([&] { return !first.traceRoute.Tracing(); }));
    }
    first.traceRoute.setGeometry(place);
    first.traceRoute.Splitter->setSizes({250, 200});
    for (int column = 1; column < TFormTraceRoute::kColumnCount; ++column)
      first.traceRoute.ListView->setColumnWidth(column, 50 + 20 * column);
    auto* servers = first.whoIs.findChild<QComboBox*>("ComboBox1");
    servers->setCurrentIndex(0);  // not the designed choice
    server = servers->currentText();
    // Sizes and widths are read back after events are processed, so the test compares what the
    // widgets actually hold rather than the values requested.
    QApplication::processEvents();
    split = first.traceRoute.Splitter->sizes();
    for (int column = 0; column < TFormTraceRoute::kColumnCount; ++column)
      widths << first.traceRoute.ListView->columnWidth(column);
    first.End();
  }
  ASSERT_TRUE(std::filesystem::exists(File()));

  ProgramRun second(network_);
  QApplication::processEvents();
  EXPECT_EQ(second.traceRoute.History->Targets(), QStringList({"http://target.lab/", "http://198.18.9.9/"}));
  EXPECT_EQ(second.traceRoute.geometry(), place);
  EXPECT_EQ(second.traceRoute.Splitter->sizes(), split);
  for (int column = 0; column < TFormTraceRoute::kColumnCount; ++column)
    EXPECT_EQ(second.traceRoute.ListView->columnWidth(column), widths[column]) << column;
  EXPECT_EQ(second.whoIs.ServerName(), server);
  EXPECT_EQ(LogLines(second.traceRoute), QStringList({"Welcome to Zentiq TraceRoute"}));
}

TEST_F(DesktopSettings, TheAsColumnChoiceSurvivesARestartAndIsOffAtFirst) {
  {
    ProgramRun first(network_);
    EXPECT_FALSE(first.traceRoute.AsNumbersShown());
    EXPECT_TRUE(first.traceRoute.ListView->isColumnHidden(TFormTraceRoute::kColAs));
    // Each trigger toggles the column; the second run turns it back off, so the third start finds
    // it hidden again.
    first.traceRoute.MIAsNumbers->trigger();  // as the menu does
    EXPECT_FALSE(first.traceRoute.ListView->isColumnHidden(TFormTraceRoute::kColAs));
    first.End();
  }
  EXPECT_NE(Read(File()).find("AsNumbers=true"), std::string::npos) << Read(File());
  {
    ProgramRun second(network_);
    EXPECT_TRUE(second.traceRoute.AsNumbersShown());
    EXPECT_TRUE(second.traceRoute.MIAsNumbers->isChecked());
    EXPECT_FALSE(second.traceRoute.ListView->isColumnHidden(TFormTraceRoute::kColAs));
    second.traceRoute.MIAsNumbers->trigger();
    second.End();
  }
  ProgramRun third(network_);
  EXPECT_FALSE(third.traceRoute.AsNumbersShown());
  EXPECT_TRUE(third.traceRoute.ListView->isColumnHidden(TFormTraceRoute::kColAs));
}

TEST_F(DesktopSettings, APlaceOnNoScreenGivesTheDesignedOneCentred) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Each place lies wholly outside the available area; each round saves it and checks that the
  // next start falls back to the designed size, centred.
  const QRect places[] = {
      {screen.right() + 500, 40, 700, 520},   // a monitor to the right, unplugged
      {-3000, -2000, 700, 520},               // one above and to the left
      {40, screen.bottom() + 10, 700, 520},   // below the screen's bottom
  };
  for (const QRect& place : places) {
    SCOPED_TRACE(place.x());
    {
      ProgramRun first(network_);
      first.traceRoute.setGeometry(place);
      first.End();
    }
    ProgramRun second(network_);
    EXPECT_EQ(second.traceRoute.size(), QSize(604, 525));
    EXPECT_EQ(second.traceRoute.geometry(), DesignedCentred(second.traceRoute));
  }
}

TEST_F(DesktopSettings, AFileThatCannotBeUsedGivesDefaultsOneLogLineAndStaysAsItWas) {
  struct Case {
    const char* what;
    std::string content;  // empty: a folder stands where the file should be
  };
  // The sizeof minus one keeps the embedded NUL bytes and drops only the terminating one, so the
  // file gets exactly these bytes.
  static const char kBinary[] = "\x7f" "ELF\x02\x01\x01\x00\x00\x00\n\xff\xfe[\x01";
  const Case cases[] = {
      {"a section never closed", "[History\nTargets=http://198.18.0.1/\n[TraceWindow]\nGeometry=@Rect(10 10 700 500)\n"},
      {"a line that is no setting", "[History]\nTargets=http://198.18.0.1/\nthis is not a setting\n"},
      {"binary bytes", std::string(kBinary, sizeof kBinary - 1)},
      {"a folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt on each round, so no case sees the file or folder left by the previous
    // case.
    std::filesystem::remove_all(folder_ / "zentiq-traceroute");
    std::filesystem::create_directories(folder_ / "zentiq-traceroute");
    if (c.content.empty())
      std::filesystem::create_directories(File());
    else
      std::ofstream(File(), std::ios::binary) << c.content;

    ProgramRun run(network_);
    // The problem text names the file, is logged once after the welcome line, and appears in
    // status panel 0, while the history and window size stay at their defaults.
    ASSERT_FALSE(run.settings.Problem().isEmpty());
    EXPECT_TRUE(run.settings.Problem().contains(QString::fromStdString(File())));
    EXPECT_EQ(LogLines(run.traceRoute), QStringList({"Welcome to Zentiq TraceRoute", run.settings.Problem()}));
    EXPECT_EQ(StatusText(run.traceRoute, 0), run.settings.Problem());
    EXPECT_TRUE(run.traceRoute.History->Targets().isEmpty());
    EXPECT_EQ(run.traceRoute.size(), QSize(604, 525));
    // A full trace then runs and End is called, yet afterwards the file must match its old content
    // byte for byte, or still be a folder.
    run.traceRoute.SetAddressText("target.lab");
    run.traceRoute.ButtonTraceClick();
    ASSERT_TRUE(WaitUntil([&] { return !run.traceRoute.Tracing(); }));
    run.End();
    if (c.content.empty())
      EXPECT_TRUE(std::filesystem::is_directory(File()));
    else
      EXPECT_EQ(Read(File()), c.content);
  }
}

TEST_F(DesktopSettings, ValuesOfTheWrongKindAreLeftAtTheirDefaults) {
  std::filesystem::create_directories(folder_ / "zentiq-traceroute");
  // Each value parses as a setting but has the wrong kind or count: a word for the geometry, a
  // negative splitter size, three column widths for five columns, and a server not in the list; so
  // no problem is reported and each value falls back to its default.
  std::ofstream(File()) << "[History]\nTargets=http://198.18.0.7/\n"
                           "[TraceWindow]\nGeometry=big\nSplitterSizes=100, -5\nColumnWidths=1, 2, 3\n"
                           "[WhoisWindow]\nServer=whois.example.invalid\n";
  ProgramRun run(network_);
  EXPECT_TRUE(run.settings.Problem().isEmpty()) << run.settings.Problem().toStdString();
  EXPECT_EQ(run.traceRoute.History->Targets(), QStringList({"http://198.18.0.7/"}));
  EXPECT_EQ(run.traceRoute.size(), QSize(604, 525));
  const int designed[] = {21, 38, 130, 310, 55};
  for (int column = 0; column < TFormTraceRoute::kColumnCount; ++column)
    EXPECT_EQ(run.traceRoute.ListView->columnWidth(column), designed[column]) << column;
  // Index 2 is the designed server choice, kept when the file names a server the list does not
  // hold.
  EXPECT_EQ(run.whoIs.findChild<QComboBox*>("ComboBox1")->currentIndex(), 2);
  EXPECT_EQ(LogLines(run.traceRoute), QStringList({"Welcome to Zentiq TraceRoute"}));
}

// Started with -w there is no trace window: the whois server comes back, the trace window's
// settings are kept as they were, and a file that cannot be used is reported on stderr.
TEST_F(DesktopSettings, TheWhoisWindowAloneKeepsItsServerAndTheTraceWindowsSettings) {
  std::filesystem::create_directories(folder_ / "zentiq-traceroute");
  std::ofstream(File()) << "[History]\nTargets=http://198.18.0.7/\n[TraceWindow]\nColumnWidths=21, 40, 140, 300, 60\n"
                           "[WhoisWindow]\nServer=whois.ripe.net\n";
  {
    TDesktopSettings settings(DesktopSettingsPath());
    TFormWhoIs whoIs;
    testing::internal::CaptureStderr();
    // With no trace window, a usable file prints nothing to stderr and the saved server is
    // selected.
    StartFromSettings(nullptr, whoIs, settings);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(whoIs.ServerName(), "whois.ripe.net");
    auto* servers = whoIs.findChild<QComboBox*>("ComboBox1");
    servers->setCurrentIndex(servers->findText("whois.apnic.net"));
    // With no trace window, the history and column widths written back are the ones that were
    // read, as the reread state shows.
    ASSERT_TRUE(settings.Write(CaptureDesktop(nullptr, whoIs, settings.State())));
  }
  const TDesktopSettings again(DesktopSettingsPath());
  EXPECT_EQ(again.State().whoisServer, "whois.apnic.net");
  EXPECT_EQ(again.State().history, QStringList({"http://198.18.0.7/"}));
  EXPECT_EQ(again.State().columnWidths, QList<int>({21, 40, 140, 300, 60}));

  // Appending a line with no equals sign makes the file unusable; the problem text, plus a
  // newline, goes to stderr because there is no log, and the server falls back to index 2.
  std::ofstream(File(), std::ios::app) << "garbage without an equals sign\n";
  TDesktopSettings broken(DesktopSettingsPath());
  TFormWhoIs whoIs;
  testing::internal::CaptureStderr();
  StartFromSettings(nullptr, whoIs, broken);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), broken.Problem().toStdString() + "\n");
  EXPECT_EQ(whoIs.findChild<QComboBox*>("ComboBox1")->currentIndex(), 2);
}
