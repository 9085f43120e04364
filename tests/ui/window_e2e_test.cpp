// The installed zentiq-traceroute under a real X server (xvfb-run), in a lab route, driven from
// the keyboard with xdotool as a person would: type an address, Enter, save with the File menu's
// Save, and exit from the menu. Also: closing the window mid-trace ends the process at once, every
// time. The desktop's keys: Ctrl+S, Ctrl+C read back with xclip, the hop menu by Shift+F10 and the
// Menu key, Ctrl+O, Ctrl+Q; a repeating trace stopped by Escape and exported with Ctrl+E, and
// closing mid-cycle. The screenshots it takes (build/screenshots/) show the window after a
// lab trace and with the hop menu open. Each run keeps its settings file in the test's folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/trace_file.h"
#include "tests/temp_folder.h"
#include "window_lab_support.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using uitest::RouterName;

namespace {

const std::filesystem::path kBuild = std::filesystem::path(ZT_BIN_DIR).parent_path();

// A private X server for the test's lifetime (not reset between clients): xvfb-run keeps it while
// its command waits for the flag file, and takes it down (with its authority file) once the flag
// is gone.
class XServer {
public:
  explicit XServer(const std::string& folder) : flag_(folder + "/x-running"), address_(folder + "/x-address") {
    std::ofstream(flag_).put('\n');
    const std::string command = "echo \"$DISPLAY $XAUTHORITY\" > " + address_ + "; while [ -e " + flag_ +
                                " ]; do sleep 0.1; done";
    // Two servers started at once may pick the same free display; the loser tries again.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      server_ = std::make_unique<lab::BackgroundProcess>(
          "", std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1600x1300x24 -nolisten tcp -noreset", "sh", "-c", command});
      for (int i = 0; i < 200 && display_.empty() && server_->Running(); ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(address_);
        std::string display, authority;
        if (in >> display >> authority) {
          display_ = display;
          authority_ = authority;
        }
      }
    }
    if (display_.empty()) throw std::runtime_error("xvfb-run did not start: " + server_->Output());
  }
  ~XServer() {
    std::filesystem::remove(flag_);
    for (int i = 0; i < 50 && server_->Running(); ++i) std::this_thread::sleep_for(100ms);
  }
  std::vector<std::string> Environment() const { return {"DISPLAY=" + display_, "XAUTHORITY=" + authority_}; }

  // Runs an X client (xdotool, import) against this server.
  lab::CommandResult Run(std::vector<std::string> argv, std::chrono::milliseconds limit = 10s) const {
    lab::RunOptions options;
    options.timeout = limit;
    options.environment = Environment();
    return lab::Run(argv, options);
  }
  // xdotool, failing the test when it does.
  std::string Xdotool(std::vector<std::string> words, std::chrono::milliseconds limit = 10s) const {
    words.insert(words.begin(), "xdotool");
    lab::CommandResult result = Run(words, limit);
    EXPECT_EQ(result.exitStatus, 0) << words[1] << ": " << result.err;
    return result.out;
  }

private:
  std::string flag_, address_;
  std::string display_, authority_;
  std::unique_ptr<lab::BackgroundProcess> server_;
};

// The program as `cmake --install` lays it out under a prefix of its own.
std::string InstalledProgram(const std::string& prefix) {
  lab::RunOptions options;
  options.timeout = 120s;
  lab::CommandResult install = lab::Run({"cmake", "--install", kBuild.string(), "--prefix", prefix}, options);
  if (install.exitStatus != 0) throw std::runtime_error("cmake --install failed: " + install.out + install.err);
  return prefix + "/bin/zentiq-traceroute";
}

// The program in the lab's client on the X server, in `folder` (where the menu's Save writes);
// its exit status is appended to its output.
std::unique_ptr<lab::BackgroundProcess> StartProgram(const lab::Lab& lab, const XServer& x, const std::string& program,
                                                     const std::string& folder, std::vector<std::string> arguments,
                                                     const std::string& scale = "1") {
  // The settings file of the run is the test's own, never the user's.
  std::vector<std::string> argv = {"sh", "-c", "\"$@\"; echo \"exit status $?\"", "sh", "env", "-C", folder,
                                   "XDG_CONFIG_HOME=" + folder + "/config",
                                   "QT_QPA_PLATFORM=xcb", "QT_SCALE_FACTOR=" + scale,
                                   "LSAN_OPTIONS=suppressions=" ZT_SOURCE_DIR "/tests/ui/lsan_suppressions.txt"};
  for (const std::string& entry : x.Environment()) argv.push_back(entry);
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<lab::BackgroundProcess>(lab.Client(), argv);
}

// The name the window system shows for window `id` (_NET_WM_NAME, which desktops show first), and
// the older WM_NAME; each empty when the window has an empty one.
std::pair<std::string, std::string> WindowNames(const XServer& x, const std::string& id) {
  lab::CommandResult shown = x.Run({"xprop", "-id", id, "_NET_WM_NAME", "WM_NAME"});
  std::pair<std::string, std::string> names;
  std::istringstream lines(shown.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("= \"");
    std::string value = open == std::string::npos ? "" : line.substr(open + 3, line.rfind('"') - open - 3);
    if (line.starts_with("_NET_WM_NAME")) names.first = value;
    if (line.starts_with("WM_NAME")) names.second = value;
  }
  return names;
}

// The first visible window of the program (its X class names it), whatever its caption.
std::string ProgramWindow(const XServer& x) {
  std::string id = x.Xdotool({"search", "--sync", "--onlyvisible", "--classname", "^zentiq-traceroute$"}, 15s);
  return id.substr(0, id.find('\n'));
}

// Polls until window `id`'s shown name is `name`, for at most `limit`.
bool NameBecomes(const XServer& x, const std::string& id, const std::string& name, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (WindowNames(x, id).first != name) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The menu's Save is refused while a trace runs: the file appears once "Done" shows. Saves from
// the keyboard until it does, for at most `limit`; true when the file is there and complete.
bool SaveOnceDone(const XServer& x, const std::string& saved, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!std::filesystem::exists(saved) && Clock::now() < until) {
    x.Xdotool({"key", "alt+f"});
    std::this_thread::sleep_for(100ms);
    x.Xdotool({"key", "s"});
    std::this_thread::sleep_for(100ms);
  }
  if (!std::filesystem::exists(saved)) return false;
  std::this_thread::sleep_for(300ms);  // the file is complete once the menu has closed again
  return true;
}

// A lab whose client asks a name server that never answers: every name lookup waits out the
// resolver's time-outs (about 10 s).
void UseSilentNameServer(lab::Lab& lab) {
  lab.Nft(lab.Target(), "table ip t {\n chain c {\n type filter hook input priority 0;\n udp dport 53 drop\n }\n}\n");
  lab.WriteEtcFile(lab.Client(), "resolv.conf", "nameserver " + lab.TargetAddress() + "\n");
}

// The id of the trace window once it is on the screen, focused for the keyboard.
std::string WaitForWindow(const XServer& x) {
  std::string id = x.Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Zentiq TraceRoute$"}, 15s);
  id = id.substr(0, id.find('\n'));
  if (!id.empty()) x.Xdotool({"windowfocus", "--sync", id});
  return id;
}

// File > Exit from the keyboard; returns when its last key was about to go.
Clock::time_point ExitFromMenu(const XServer& x) {
  x.Xdotool({"key", "alt+f"});
  std::this_thread::sleep_for(100ms);
  const Clock::time_point exit = Clock::now();
  x.Xdotool({"key", "x"});
  return exit;
}

bool EndsWithin(lab::BackgroundProcess& process, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (process.Running()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void ExpectCleanExit(const lab::BackgroundProcess& process) {
  const std::string output = process.Output();
  EXPECT_NE(output.find("exit status 0"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

// File > Exit ends the program within a second of its last key, cleanly; `slowest` keeps the
// longest time taken so far.
void ExpectExitWithinASecond(const XServer& x, lab::BackgroundProcess& program, long& slowest) {
  const auto closed = ExitFromMenu(x);
  const bool ended =
      EndsWithin(program, 1000ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
  EXPECT_TRUE(ended) << took << " ms";
  slowest = std::max<long>(slowest, took);
  EXPECT_TRUE(EndsWithin(program, 5s));
  ExpectCleanExit(program);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Saves what the X server shows of `window` as build/screenshots/NAME.png (through `root`, a
// scratch file for the whole screen).
void TakeWindowShot(const XServer& x, const std::string& window, const std::string& root, const std::string& name) {
  const std::filesystem::path shots = kBuild / "screenshots";
  std::filesystem::create_directories(shots);
  ASSERT_EQ(x.Run({"import", "-window", "root", root}).exitStatus, 0);
  std::string geometry = x.Xdotool({"getwindowgeometry", "--shell", window});
  std::map<std::string, int> g;
  std::istringstream lines(geometry);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  const std::string crop = std::to_string(g["WIDTH"]) + "x" + std::to_string(g["HEIGHT"]) + "+" +
                           std::to_string(g["X"]) + "+" + std::to_string(g["Y"]);
  EXPECT_EQ(lab::Run({"convert", root, "-crop", crop, "+repage", (shots / (name + ".png")).string()}).exitStatus, 0);
}

class InstalledWindow : public testing::Test {
protected:
  void SetUp() override {
    if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    program_ = InstalledProgram(folder_ / "prefix");
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "the install rules do not install zentiq-traceroute";
  }
  TempFolder folder_;
  std::string program_;
};

// The parameter is the desktop's scale factor.
class WindowE2E : public InstalledWindow, public testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(WindowE2E, TypedAddressTracedWithEnterAndSavedFromTheMenuHoldsTheLabRoute) {
  const std::string scale = GetParam();
  lab::Lab lab(uitest::NamedChain(3, {2}));  // r2 has no name: "unknown" and the red cross
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {}, scale);
  const std::string window = WaitForWindow(x);
  ASSERT_FALSE(window.empty()) << program->Output();

  x.Xdotool({"type", "--delay", "20", lab.TargetAddress()});
  x.Xdotool({"key", "Return"});
  const std::string saved = folder_ / (lab.TargetAddress() + ".trace.txt");
  ASSERT_TRUE(SaveOnceDone(x, saved, 30s)) << program->Output();

  const TTraceFile file = ParseTraceFile(ReadFile(saved));
  EXPECT_EQ(file.Address, "http://" + lab.TargetAddress() + "/");
  ASSERT_EQ(file.Rows.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    const TTraceFileRow& row = file.Rows[static_cast<size_t>(k - 1)];
    EXPECT_EQ(row.Hop, std::to_string(k));
    EXPECT_EQ(row.IP, k <= 3 ? lab.RouterAddress(k) : lab.TargetAddress());
    EXPECT_EQ(row.Host, k == 2 ? "unknown" : k <= 3 ? RouterName(k) : std::string(uitest::kTargetName));
    EXPECT_TRUE(row.Time.ends_with("ms") && row.Time.size() > 2) << row.Time;
  }

  // What a person sees now, for the README and for looking at.
  TakeWindowShot(x, window, folder_ / "root.png", "main-window-" + std::to_string(std::atoi(scale.c_str()) * 100));

  ExitFromMenu(x);
  EXPECT_TRUE(EndsWithin(*program, 5s));
  ExpectCleanExit(*program);
}

// The same over IPv6: the address column widens to show the whole address, and Save proposes
// the address with '-' for ':'. Leaves main-window-ipv6-<scale>.png in build/screenshots/.
TEST_P(WindowE2E, AnIPv6AddressIsTracedShownWholeAndSavedUnderAFileNameWithoutColons) {
  const std::string scale = GetParam();
  lab::LabScenario scenario = uitest::NamedChain(3, {2});
  scenario.ipv6 = true;
  lab::Lab lab(scenario);
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {}, scale);
  const std::string window = WaitForWindow(x);
  ASSERT_FALSE(window.empty()) << program->Output();

  x.Xdotool({"type", "--delay", "20", lab.TargetAddress6()});
  x.Xdotool({"key", "Return"});
  std::string fileName = lab.TargetAddress6();
  std::replace(fileName.begin(), fileName.end(), ':', '-');
  const std::string saved = folder_ / (fileName + ".trace.txt");
  ASSERT_TRUE(SaveOnceDone(x, saved, 30s)) << program->Output();

  const TTraceFile file = ParseTraceFile(ReadFile(saved));
  EXPECT_EQ(file.Address, "http://[" + lab.TargetAddress6() + "]/");
  ASSERT_EQ(file.Rows.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    const TTraceFileRow& row = file.Rows[static_cast<size_t>(k - 1)];
    EXPECT_EQ(row.IP, k <= 3 ? lab.RouterAddress6(k) : lab.TargetAddress6());
    EXPECT_EQ(row.Host, k == 2 ? "unknown" : k <= 3 ? RouterName(k) : std::string(uitest::kTargetName));
  }

  TakeWindowShot(x, window, folder_ / "root.png",
                 "main-window-ipv6-" + std::to_string(std::atoi(scale.c_str()) * 100));

  ExitFromMenu(x);
  EXPECT_TRUE(EndsWithin(*program, 5s));
  ExpectCleanExit(*program);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowE2E, testing::Values("1", "2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string("Scale") + info.param;
                         });

TEST_F(InstalledWindow, ClosingTheWindowMidTraceEndsTheProcessWithinASecondEveryTime) {
  lab::Lab lab(uitest::NamedChain(3));
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  // Nobody holds this address on the target's link: the trace runs for seconds.
  const std::string nobody = "198.18.3.99";
  long slowest = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto program = StartProgram(lab, x, program_, folder_.Path(), {nobody});
    ASSERT_FALSE(WaitForWindow(x).empty()) << program->Output();
    std::this_thread::sleep_for(300ms);  // the trace of the argument has started by now
    ExpectExitWithinASecond(x, *program, slowest);
    if (HasFailure()) break;
  }
  RecordProperty("slowest_close_ms", std::to_string(slowest));
  std::printf("slowest close: %ld ms\n", slowest);
}

// What the desktop shows as the windows' titles is the designed caption, with nothing added, and
// the whois window's caption is empty until its first lookup.
TEST_F(InstalledWindow, TheWindowSystemShowsTheDesignedCaptions) {
  lab::Lab lab(uitest::NamedChain(1));
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  {
    auto program = StartProgram(lab, x, program_, folder_.Path(), {});
    const std::string window = WaitForWindow(x);
    ASSERT_FALSE(window.empty()) << program->Output();
    EXPECT_EQ(WindowNames(x, window), std::make_pair(std::string("Zentiq TraceRoute"), std::string("Zentiq TraceRoute")));
    x.Xdotool({"key", "alt+h"});
    std::this_thread::sleep_for(200ms);
    x.Xdotool({"key", "a"});
    std::string about = x.Xdotool({"search", "--sync", "--onlyvisible", "--name", "^About "}, 10s);
    about = about.substr(0, about.find('\n'));
    ASSERT_FALSE(about.empty());
    const std::string aboutName = WindowNames(x, about).first;
    EXPECT_TRUE(aboutName.starts_with("About Zentiq TraceRoute ")) << aboutName;
    EXPECT_EQ(aboutName.find("TraceRoute", 10), aboutName.rfind("TraceRoute")) << "the title appears once: " << aboutName;
    x.Xdotool({"key", "Escape"});
    std::this_thread::sleep_for(200ms);
    WaitForWindow(x);  // no window manager gives the focus back
    ExitFromMenu(x);
    EXPECT_TRUE(EndsWithin(*program, 5s)) << program->Output();
  }
  {
    auto program = StartProgram(lab, x, program_, folder_.Path(), {"-w"});
    const std::string whois = ProgramWindow(x);
    ASSERT_FALSE(whois.empty()) << program->Output();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(WindowNames(x, whois), std::make_pair(std::string(), std::string()));
    // A lookup sets the caption; the lab's name server knows no registry, so it ends at once.
    x.Xdotool({"windowfocus", "--sync", whois});
    x.Xdotool({"type", "--delay", "20", "198.18.0.2"});
    x.Xdotool({"key", "Return"});
    EXPECT_TRUE(NameBecomes(x, whois, "WhoIs for 198.18.0.2", 5s)) << WindowNames(x, whois).first;
  }
}

TEST_F(InstalledWindow, ExitEndsTheProgramAtOnceWhileTheTargetsNameIsStillResolving) {
  lab::Lab lab(uitest::NamedChain(1));
  UseSilentNameServer(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {"slow.lab.test"});
  ASSERT_FALSE(WaitForWindow(x).empty()) << program->Output();
  std::this_thread::sleep_for(500ms);  // the trace of the argument waits for its name by now
  const auto exit = ExitFromMenu(x);
  EXPECT_TRUE(EndsWithin(*program, 1000ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exit)));
  EXPECT_TRUE(EndsWithin(*program, 5s));
  ExpectCleanExit(*program);
}

// The whois window looks up a typed name that never resolves; a lookup typed meanwhile is acted on
// at once.
TEST_F(InstalledWindow, TheWhoisWindowAnswersWhileATypedNameIsStillResolving) {
  lab::Lab lab(uitest::NamedChain(1));
  UseSilentNameServer(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {"slow.lab.test", "-w"});
  const std::string whois = ProgramWindow(x);
  ASSERT_FALSE(whois.empty()) << program->Output();
  std::this_thread::sleep_for(500ms);  // the lookup of the argument waits for its name by now
  x.Xdotool({"windowfocus", "--sync", whois});
  x.Xdotool({"key", "ctrl+a"});
  x.Xdotool({"type", "--delay", "20", "198.18.0.2"});
  const auto typed = Clock::now();
  x.Xdotool({"key", "Return"});
  EXPECT_TRUE(NameBecomes(x, whois, "WhoIs for 198.18.0.2", 2s)) << WindowNames(x, whois).first;
  EXPECT_LT(Clock::now() - typed, 2s);
}

// A whois answer trickling in for seconds does not slow a trace started meanwhile: the trace's
// events reach the window as promptly as without it.
TEST_F(InstalledWindow, ATraceRunsAsFastWhileAWhoisAnswerTrickles) {
  lab::Lab lab(uitest::NamedChain(3));
  // The registry the whois window asks by default is a stand-in in the target, trickling its
  // answer for 8 s.
  lab::StartLabDns(lab, {{"whois.arin.net", lab.TargetAddress()}});
  lab.StartIn(lab.Target(), {ZT_BIN_DIR "/whois_server", "--port", "43", "--bind", lab.TargetAddress(), "--mode",
                             "drip", "--size", "400", "--chunk", "4", "--pause-ms", "80"});
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {});
  const std::string window = WaitForWindow(x);
  ASSERT_FALSE(window.empty()) << program->Output();
  const std::string saved = folder_ / (lab.TargetAddress() + ".trace.txt");

  x.Xdotool({"type", "--delay", "20", lab.TargetAddress()});
  auto started = Clock::now();
  x.Xdotool({"key", "Return"});
  ASSERT_TRUE(SaveOnceDone(x, saved, 30s)) << program->Output();
  const auto alone = Clock::now() - started;
  std::filesystem::remove(saved);

  // Whois for the first hop: a double-click on its row (the designed layout at 100 %).
  x.Xdotool({"mousemove", "--window", window, "100", "115", "click", "--repeat", "2", "--delay", "80", "1"});
  std::string whois = x.Xdotool({"search", "--sync", "--onlyvisible", "--name", "^WhoIs for 198.18.0.2$"}, 5s);
  ASSERT_FALSE(whois.empty()) << program->Output();
  const auto whoisStarted = Clock::now();

  WaitForWindow(x);
  started = Clock::now();
  x.Xdotool({"mousemove", "--window", window, "560", "68", "click", "1"});  // Trace
  ASSERT_TRUE(SaveOnceDone(x, saved, 30s)) << program->Output();
  const auto during = Clock::now() - started;
  EXPECT_LT(Clock::now() - whoisStarted, 8s) << "the whois answer should still be trickling";
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  EXPECT_LE(during, std::max<Clock::duration>(alone * 3 / 2, alone + 1s))
      << duration_cast<milliseconds>(during).count() << " ms during the lookup, "
      << duration_cast<milliseconds>(alone).count() << " ms alone";
  RecordProperty("trace_alone_ms", std::to_string(duration_cast<milliseconds>(alone).count()));
  RecordProperty("trace_during_whois_ms", std::to_string(duration_cast<milliseconds>(during).count()));
  std::printf("trace alone: %lld ms, during a trickling whois answer: %lld ms\n",
              static_cast<long long>(duration_cast<milliseconds>(alone).count()),
              static_cast<long long>(duration_cast<milliseconds>(during).count()));
  ExitFromMenu(x);
  EXPECT_TRUE(EndsWithin(*program, 5s));
}

// The desktop's keys from a real keyboard: Ctrl+S saves once the trace is done, Ctrl+C copies the
// selected rows onto the X clipboard (read back with xclip, as another program would), Shift+F10 and
// the Menu key open the hop menu on the current row, Ctrl+O opens the file dialog, Ctrl+Q ends the
// program. Leaves a screenshot of the hop menu in build/screenshots/.
TEST_F(InstalledWindow, TheDesktopsKeysSaveCopyOpenTheHopMenuAndQuit) {
  lab::Lab lab(uitest::NamedChain(2));
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {lab.TargetAddress()});
  const std::string window = WaitForWindow(x);
  ASSERT_FALSE(window.empty()) << program->Output();

  // Ctrl+S is refused while the trace of the argument runs: the file appears once it is done.
  const std::string saved = folder_ / (lab.TargetAddress() + ".trace.txt");
  const auto until = Clock::now() + 30s;
  while (!std::filesystem::exists(saved) && Clock::now() < until) {
    std::this_thread::sleep_for(300ms);
    x.Xdotool({"key", "ctrl+s"});
  }
  ASSERT_TRUE(std::filesystem::exists(saved)) << program->Output();
  std::this_thread::sleep_for(300ms);
  const TTraceFile file = ParseTraceFile(ReadFile(saved));
  ASSERT_EQ(file.Rows.size(), 3u);

  auto clipboard = [&x] { return x.Run({"xclip", "-o", "-selection", "clipboard"}).out; };
  // A click on the first hop gives the table the keyboard; Ctrl+A selects every row.
  x.Xdotool({"mousemove", "--window", window, "130", "115", "click", "1"});
  std::this_thread::sleep_for(200ms);
  x.Xdotool({"key", "ctrl+a"});
  x.Xdotool({"key", "ctrl+c"});
  std::string rows = "Hop\tIP\tHost\tTime\n";
  for (const TTraceFileRow& row : file.Rows) rows += row.Hop + "\t" + row.IP + "\t" + row.Host + "\t" + row.Time + "\n";
  EXPECT_EQ(clipboard(), rows);

  // Home makes the first hop the current row; its menu from the keyboard.
  x.Xdotool({"key", "Home"});
  x.Xdotool({"key", "shift+F10"});
  std::this_thread::sleep_for(400ms);
  const std::filesystem::path shots = kBuild / "screenshots";
  std::filesystem::create_directories(shots);
  const std::string root = folder_ / "root.png";
  ASSERT_EQ(x.Run({"import", "-window", "root", root}).exitStatus, 0);
  std::map<std::string, int> g;
  std::istringstream lines(x.Xdotool({"getwindowgeometry", "--shell", window}));
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  const std::string crop = std::to_string(g["WIDTH"]) + "x" + std::to_string(g["HEIGHT"]) + "+" +
                           std::to_string(g["X"]) + "+" + std::to_string(g["Y"]);
  EXPECT_EQ(lab::Run({"convert", root, "-crop", crop, "+repage", (shots / "hop-menu.png").string()}).exitStatus, 0);
  x.Xdotool({"key", "a"});  // Copy address
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(clipboard(), lab.RouterAddress(1));
  x.Xdotool({"key", "Menu"});
  std::this_thread::sleep_for(400ms);
  x.Xdotool({"key", "h"});  // Copy host name
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(clipboard(), RouterName(1));

  // Ctrl+O opens Qt's file dialog; Escape closes it again.
  x.Xdotool({"key", "ctrl+o"});
  std::string dialog = x.Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Open$"}, 10s);
  EXPECT_FALSE(dialog.empty());
  x.Xdotool({"key", "Escape"});
  std::this_thread::sleep_for(300ms);
  WaitForWindow(x);

  x.Xdotool({"key", "ctrl+q"});
  EXPECT_TRUE(EndsWithin(*program, 5s)) << program->Output();
  ExpectCleanExit(*program);
  // The run's settings went to the test's own config folder.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "config/zentiq-traceroute/zentiq-traceroute.conf"));
}

// Repeat mode from the keyboard: Ctrl+R, the address and Enter, some cycles, Escape stops them,
// Ctrl+E exports through the file dialog; the file holds the route and the cycles' figures, and a
// second export a while later shows that no cycle came after Escape.
TEST_F(InstalledWindow, ARepeatingTraceStoppedFromTheKeyboardExportsItsFigures) {
  lab::Lab lab(uitest::NamedChain(3));
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  auto program = StartProgram(lab, x, program_, folder_.Path(), {});
  ASSERT_FALSE(WaitForWindow(x).empty()) << program->Output();

  x.Xdotool({"key", "ctrl+r"});
  x.Xdotool({"type", "--delay", "20", lab.TargetAddress()});
  x.Xdotool({"key", "Return"});
  std::this_thread::sleep_for(6s);  // the trace and a few cycles at 1 s
  x.Xdotool({"key", "Escape"});

  auto exportAs = [&](const std::string& name) {
    x.Xdotool({"key", "ctrl+e"});
    std::string dialog = x.Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Export$"}, 10s);
    EXPECT_FALSE(dialog.empty());
    x.Xdotool({"type", "--delay", "20", name});
    x.Xdotool({"key", "Return"});
    const std::string path = folder_ / name;
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(200ms);
    WaitForWindow(x);  // no window manager gives the focus back
    return nlohmann::json::parse(ReadFile(path), nullptr, false);
  };
  const nlohmann::json first = exportAs("route.json");
  ASSERT_FALSE(first.is_discarded()) << program->Output();
  std::this_thread::sleep_for(2500ms);
  const nlohmann::json second = exportAs("again.json");
  ASSERT_FALSE(second.is_discarded()) << program->Output();

  EXPECT_EQ(first["target"], lab.TargetAddress());
  EXPECT_EQ(first["finish_status"], 0);
  const uint64_t cycles = first["cycles"];
  EXPECT_GE(cycles, 2u);
  EXPECT_EQ(second["cycles"], cycles) << "Escape stopped the cycles";
  EXPECT_EQ(second["ended"], first["ended"]);
  EXPECT_FALSE(first["started"].get<std::string>().empty());
  ASSERT_EQ(first["rows"].size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("hop " + std::to_string(k));
    const nlohmann::json& row = first["rows"][static_cast<size_t>(k - 1)];
    EXPECT_EQ(row["ip"], k <= 3 ? lab.RouterAddress(k) : lab.TargetAddress());
    EXPECT_EQ(row["stats"]["sent"], cycles);
    EXPECT_EQ(row["stats"]["lost"], 0);
    EXPECT_EQ(row["responders"][0]["ip"], row["ip"]);
  }

  x.Xdotool({"key", "ctrl+q"});
  EXPECT_TRUE(EndsWithin(*program, 5s)) << program->Output();
  ExpectCleanExit(*program);
}

TEST_F(InstalledWindow, ClosingTheWindowMidCycleEndsTheProcessWithinASecondEveryTime) {
  lab::Lab lab(uitest::NamedChain(3));
  lab::StartLabDns(lab);
  XServer x(folder_.Path());
  long slowest = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto program = StartProgram(lab, x, program_, folder_.Path(), {});
    ASSERT_FALSE(WaitForWindow(x).empty()) << program->Output();
    x.Xdotool({"key", "ctrl+r"});
    x.Xdotool({"type", "--delay", "10", lab.TargetAddress()});
    x.Xdotool({"key", "Return"});
    // The lab's trace takes well under a second; the cycles run by now, a probe of each hop out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200 + 37 * round));
    ExpectExitWithinASecond(x, *program, slowest);
    if (HasFailure()) break;
  }
  RecordProperty("slowest_close_mid_cycle_ms", std::to_string(slowest));
  std::printf("slowest close mid-cycle: %ld ms\n", slowest);
}
