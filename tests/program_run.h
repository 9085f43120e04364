/*
 * Starts zentiq-trace, optionally behind a prefix command, with its standard output and standard
 * error on two separate pipes. It reads both pipes until each reaches end of file or 20 seconds
 * pass, kills the program if needed and reaps it. The result carries the exit code and both
 * outputs.
 */
#pragma once
// Runs zentiq-trace as a real program for a test and collects what it prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// status stays -1 when the program could not be started or did not exit normally.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs zentiq-trace with the arguments, collecting both outputs; killed after 20 s. `prefix` runs
// it through another command that execs it (e.g. {"setpriv", "--reuid=65534", ...}).
inline ProgramRun RunZentiqTrace(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> words = prefix;
  words.push_back(std::string(ZT_BIN_DIR) + "/zentiq-trace");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `words`, so `words` must stay alive until the spawn is done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 does not carry close-on-exec to the copies on 1 and 2, so the program keeps them while
  // the pipe's own descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }

  pollfd entries[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // Waiting at most 100 ms lets the deadline be checked even when the program prints nothing.
    if (poll(entries, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || !(entries[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t count = read(entries[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else {
        // A read of 0 (end of file) or an error retires that pipe; `open` counts the pipes still
        // being read.
        close(entries[i].fd);
        entries[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& entry : entries)
    if (entry.fd >= 0) close(entry.fd);
  // Pipes can still be open here only when the deadline passed; the kill lets the waitpid below
  // return.
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

