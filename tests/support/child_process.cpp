/*
 * Runs commands or functions in child processes for tests, each child in its own process group,
 * under a time limit that kills the whole group. SpawnProcess forks and execs with extra
 * environment entries and given output descriptors. RunProcess wires two pipes to it, drains them
 * with Drain, optionally sends SIGINT after a delay, then reaps the child with Reap and reports
 * exit status, wall and CPU time and peak memory. RunInChild runs a function in a forked child and
 * returns the text it writes back through a pipe. In both, Drain and Reap share one deadline, so
 * the whole run is bounded once.
 */
#include "child_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// The result is zero or negative once the deadline has passed, which callers treat as expired.
std::chrono::milliseconds Until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Reads every pipe in `fds` into its sink until all are closed or the deadline passes; `onTick`
// runs between waits. Returns false when the deadline passed first.
bool Drain(std::vector<pollfd>& fds, const std::vector<std::string*>& sinks, Clock::time_point deadline,
           const std::function<void()>& onTick) {
  size_t open = fds.size();
  while (open > 0) {
    const auto left = Until(deadline);
    if (left.count() <= 0) return false;
    if (onTick) onTick();
    // Each wait lasts at most 10 ms so onTick runs often; with 3 ms left it waits 3 ms.
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 10)));
    // A poll error other than an interrupted call ends the loop, and the function then returns
    // true.
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// Waits for `pid` until the deadline, then kills its group and reaps it.
int Reap(pid_t pid, Clock::time_point deadline, bool& timedOut, rusage* usage = nullptr) {
  int waitStatus = 0;
  for (;;) {
    // WNOHANG polls the child every 2 ms; an error other than EINTR returns the status as it
    // stands.
    const pid_t done = wait4(pid, &waitStatus, WNOHANG, usage);
    if (done == pid || (done < 0 && errno != EINTR)) return waitStatus;
    if (Clock::now() > deadline) {
      timedOut = true;
      // The negative pid signals the whole group set up at spawn; the blocking wait then reaps the
      // leader.
      kill(-pid, SIGKILL);
      wait4(pid, &waitStatus, 0, usage);
      return waitStatus;
    }
    usleep(2000);
  }
}

}  // namespace

// Looks up a handler symbol of the undefined-behaviour sanitizer's dynamic type check to learn
// whether that check is linked in.
bool TypeChecksNeedDescriptors() {
  return dlsym(RTLD_DEFAULT, "__ubsan_handle_dynamic_type_cache_miss") != nullptr;
}

int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A signal death maps to 128 plus the signal number, as a shell reports it: SIGKILL (9) gives
  // 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outFd,
                   int errFd) {
  std::vector<char*> args;
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  // The extra entries come after the inherited environment.
  for (const auto& extra : environment) envStrings.push_back(extra);
  std::vector<char*> env;
  for (auto& entry : envStrings) env.push_back(entry.data());
  env.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so a time-out kills whatever it started too
    // Standard input is /dev/null, so the child never reads from the test's input.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // execvpe searches PATH for args[0]; exit code 127 marks a failed exec.
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  // The parent sets the group too, so it exists before any kill(-pid) is sent, whichever process
  // runs first.
  setpgid(pid, pid);
  return pid;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe");
  }
  pid_t pid;
  try {
    pid = SpawnProcess(argv, options.environment, outPipe[1], errPipe[1]);
  } catch (...) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw;
  }
  // Only the child keeps the write ends, so end of file means the child and anything that
  // inherited them have closed them.
  close(outPipe[1]);
  close(errPipe[1]);

  ProcessResult result;
  const auto started = Clock::now();
  const auto deadline = started + options.timeout;
  std::optional<Clock::time_point> interruptedAt;
  // Sends SIGINT once, to the child alone, on the first tick at or after interruptAfter, and
  // records when for endedAfterInterrupt.
  auto interrupt = [&] {
    if (!options.interruptAfter || interruptedAt || Clock::now() - started < *options.interruptAfter) return;
    kill(pid, SIGINT);
    interruptedAt = Clock::now();
  };
  std::vector<pollfd> fds = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  if (!Drain(fds, {&result.out, &result.err}, deadline, interrupt)) {
    result.timedOut = true;
    kill(-pid, SIGKILL);
  }
  for (auto& entry : fds)
    if (entry.fd >= 0) close(entry.fd);
  // The pipes closed, so the program is ending; a child that closed its output early still gets
  // its time bound.
  rusage usage{};
  result.exitStatus = ExitStatusOf(Reap(pid, deadline, result.timedOut, &usage));
  result.wall = Clock::now() - started;
  // User plus system CPU time in ms: 1 s 250000 µs user and 0 s 500000 µs system give 1000 + 750 =
  // 1750.
  result.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  // On Linux ru_maxrss is already in kilobytes.
  result.peakKiB = usage.ru_maxrss;
  if (interruptedAt)
    result.endedAfterInterrupt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *interruptedAt);
  return result;
}

std::string RunInChild(const std::function<std::string()>& body, std::chrono::milliseconds timeout) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);
    close(report[0]);
    const std::string text = body();
    // A pipe write may be partial, so the loop writes until all is sent; a failed write drops the
    // rest.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(report[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and buffered streams inherited from the test process.
    _exit(0);
  }
  setpgid(pid, pid);
  close(report[1]);
  std::string text;
  std::vector<pollfd> fds = {{report[0], POLLIN, 0}};
  const auto deadline = Clock::now() + timeout;
  bool timedOut = !Drain(fds, {&text}, deadline, {});
  if (fds[0].fd >= 0) close(fds[0].fd);
  if (timedOut) kill(-pid, SIGKILL);
  const int status = Reap(pid, deadline, timedOut);
  // On a time-out any text already read is discarded.
  if (timedOut) return "child timed out";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died: status " + std::to_string(ExitStatusOf(status));
  return text;
}

}  // namespace test
