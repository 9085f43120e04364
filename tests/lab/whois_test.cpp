// The whois client's connect in the lab: a server whose SYNs are dropped, so the connect neither
// succeeds nor fails, and the connect time limit, the connect thread and the anti-freeze are seen at
// work. The server runs in the target namespace; the test thread enters the client namespace.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lab_support.h"
#include "net/anti_freeze.h"
#include "net/tcp_exceptions.h"
#include "net/whois.h"
#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"

namespace {

using namespace whois_answers;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Moves the calling thread into a namespace and back again when destroyed.
class EnterNamespace {
public:
  explicit EnterNamespace(const std::string& ns) : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~EnterNamespace() {
    if (entered_) setns(home_, CLONE_NEWNET);
    close(home_);
  }
  bool Entered() const { return entered_; }

private:
  int home_;
  bool entered_ = false;
};

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// Counts hook calls and the thread they come on, for the life of the object.
class HookRecorder {
public:
  HookRecorder() {
    TIdAntiFreeze::SetProcessMessagesHook([this](bool) {
      calls.push_back({std::this_thread::get_id(), Clock::now()});
      if (onCall) onCall();
    });
  }
  ~HookRecorder() { TIdAntiFreeze::SetProcessMessagesHook(nullptr); }
  struct Call {
    std::thread::id thread;
    Clock::time_point at;
  };
  std::vector<Call> calls;
  std::function<void()> onCall;
};

class WhoisLabTest : public testing::Test {
protected:
  void SetUp() override {
    if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    lab_ = std::make_unique<lab::Lab>(lab::LabScenario{});
    server_ = std::make_unique<WhoisServerProcess>(
        std::vector<std::string>{"--bind", lab_->TargetAddress(), "--mode", "crlf"},
        std::vector<std::string>{"ip", "netns", "exec", lab_->Target()});
    DropSyns();
    client_ = std::make_unique<EnterNamespace>(lab_->Client());
    ASSERT_TRUE(client_->Entered());
    whois_.Host = lab_->TargetAddress();
    whois_.Port = server_->Port();
    whois_.ReadTimeout = 5000;
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    lab_.reset();
  }

  void DropSyns() {
    lab_->Nft(lab_->Target(), "table ip whoisdrop { chain in { type filter hook input priority 0; tcp dport " +
                                  std::to_string(server_->Port()) + " tcp flags syn drop; }; }");
  }
  // Lets the next retransmitted SYN through: the pending connect then completes within about a second.
  void AllowSyns() { lab::RunIn(lab_->Target(), {"nft", "delete", "table", "ip", "whoisdrop"}); }

  std::unique_ptr<lab::Lab> lab_;
  std::unique_ptr<WhoisServerProcess> server_;
  std::unique_ptr<EnterNamespace> client_;
  TIdWhois whois_;
};

TEST_F(WhoisLabTest, ConnectLimitSpentRaisesConnectTimedOutLeavesNoThreadAndTheNextQueryWorks) {
  // A first thread makes a sanitizer runtime start its own helper thread; let that happen before counting.
  std::thread([] {}).join();
  const int threadsBefore = ThreadCount();
  const auto start = Clock::now();
  try {
    whois_.Connect(600);
    FAIL() << "connected";
  } catch (const EIdConnectTimeout& e) {
    EXPECT_STREQ(e.what(), "Connect timed out.");
  }
  const auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(590));
  EXPECT_LT(took, milliseconds(3000));
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_FALSE(whois_.Connected());

  AllowSyns();
  EXPECT_EQ(whois_.Query("198.18.0.1"), AnswerText("198.18.0.1", "\r\n"));
}

TEST_F(WhoisLabTest, ConnectOnTheUserInterfaceThreadCallsTheHookEveryStep) {
  struct Case {
    int idle;
    size_t calls;  // 600 ms in steps of the smaller of IdleTimeOut and 125 ms
  };
  for (const Case& c : {Case{250, 5}, Case{100, 6}}) {
    SCOPED_TRACE(c.idle);
    TIdAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = c.idle;
    HookRecorder hook;
    EXPECT_THROW(whois_.Connect(600), EIdConnectTimeout);
    ASSERT_EQ(hook.calls.size(), c.calls);
    const int step = std::min(c.idle, 125);
    for (size_t i = 0; i < hook.calls.size(); ++i) {
      EXPECT_EQ(hook.calls[i].thread, std::this_thread::get_id());
      if (i > 0 && i + 1 < hook.calls.size()) {
        const auto gap = hook.calls[i].at - hook.calls[i - 1].at;
        EXPECT_GE(gap, milliseconds(step - 10));
        EXPECT_LT(gap, milliseconds(step + 400));
      }
    }
  }
}

TEST_F(WhoisLabTest, DefaultConnectOnTheUserInterfaceThreadKeepsTheHookRunningUntilItConnects) {
  TIdAntiFreeze antiFreeze;
  HookRecorder hook;
  std::vector<std::string> nested;
  hook.onCall = [&] {
    if (hook.calls.size() == 3) {
      // A handler starting a second query on the same client while the first connects.
      try {
        whois_.Query("nested");
        nested.push_back("answered");
      } catch (const EIdAlreadyConnected& e) {
        nested.push_back(e.what());
      }
      AllowSyns();
    }
  };
  const auto start = Clock::now();
  EXPECT_EQ(whois_.Query("198.18.0.1"), AnswerText("198.18.0.1", "\r\n"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(nested, std::vector<std::string>{"Already connected."});
  EXPECT_GE(hook.calls.size(), 4u);
  for (const auto& call : hook.calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST_F(WhoisLabTest, DefaultConnectOnAnotherThreadBlocksWithoutTheHook) {
  TIdAntiFreeze antiFreeze;
  HookRecorder hook;
  const std::string ns = lab_->Client();
  std::string answer;
  std::string failure;
  std::thread other([&] {
    EnterNamespace client(ns);
    TIdWhois whois;
    whois.Host = lab_->TargetAddress();
    whois.Port = server_->Port();
    whois.ReadTimeout = 5000;
    try {
      whois.Query("q", answer);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // The plain connect has no limit of its own; the test ends it by letting a SYN through.
  std::this_thread::sleep_for(milliseconds(400));
  AllowSyns();
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(answer, AnswerText("q", "\r\n"));
  EXPECT_TRUE(hook.calls.empty());
}

}  // namespace
