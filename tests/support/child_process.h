#pragma once
// Running other programs, and pieces of this one, from a test: the one place that forks, waits
// within a time bound and collects what the child wrote.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct ProcessOptions {
  std::chrono::milliseconds timeout{10000};  // then the child's whole process group is killed
  std::vector<std::string> environment;      // extra NAME=VALUE entries
  // Sends SIGINT this long after the start, as Ctrl-C at a terminal would.
  std::optional<std::chrono::milliseconds> interruptAfter;
};

struct ProcessResult {
  int exitStatus = -1;    // exit code, or 128 + signal
  bool timedOut = false;  // killed after its time bound
  std::string out;
  std::string err;
  std::chrono::milliseconds endedAfterInterrupt{0};  // with interruptAfter: from SIGINT to the end
  std::chrono::duration<double, std::milli> wall{0};  // from the start to the end
  double cpuMs = 0;                                    // user + system time of the child
  long peakKiB = 0;                                    // its peak resident memory
};

// Runs argv (no shell, PATH searched) with stdin from /dev/null and both outputs collected.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts argv in a process group of its own with stdout and stderr on the given descriptors;
// everything is prepared before the fork, as the test may have threads. Raises on failure.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outFd,
                   int errFd);

// 128 + signal for a child killed by one, else its exit code.
int ExitStatusOf(int waitStatus);

// Runs `body` in a forked copy of this process (for what must not touch the test process:
// dropped privileges, exhausted limits) and returns the text it returned, or "child died:
// status N" / "child timed out". The body must not rely on other threads of the test.
std::string RunInChild(const std::function<std::string()>& body,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

// True in a build with the undefined-behaviour sanitizer's type checks, which need descriptors
// of their own (a pipe): a child that has used up its descriptors cannot run them.
bool TypeChecksNeedDescriptors();

}  // namespace test
