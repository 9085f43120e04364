#pragma once
// Starts the test whois server as a real process for one test, reads the port it prints, and kills
// it (by its pid) when the test is done. Header-only, for the unit, ui and lab tests alike.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class WhoisServerProcess {
public:
  // `prefix` runs the server through another command, e.g. {"ip", "netns", "exec", NAME}; that
  // command must exec the server so that the pid is the server's.
  explicit WhoisServerProcess(const std::vector<std::string>& serverArgs, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> words = prefix;
    words.push_back(std::string(ZT_BIN_DIR) + "/whois_server");
    words.push_back("--port");
    words.push_back("0");
    words.insert(words.end(), serverArgs.begin(), serverArgs.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    try {
      pid_ = test::SpawnProcess(words, {}, out[1], STDERR_FILENO);
    } catch (...) {
      close(out[0]);
      close(out[1]);
      throw;
    }
    close(out[1]);
    port_ = ReadPort(out[0]);
    close(out[0]);
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("whois_server printed no port");
    }
  }
  ~WhoisServerProcess() { Stop(); }
  WhoisServerProcess(const WhoisServerProcess&) = delete;
  WhoisServerProcess& operator=(const WhoisServerProcess&) = delete;

  int Port() const { return port_; }

private:
  // The first line of the server's stdout, waited for at most 5 s.
  static int ReadPort(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char byte;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      if (read(fd, &byte, 1) != 1 || byte == '\n') break;
      line += byte;
    }
    try {
      return std::stoi(line);
    } catch (...) {
      return -1;
    }
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};
