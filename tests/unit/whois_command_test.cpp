// zentiq-trace whois, run as a real program against the real test whois server.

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

#include <nlohmann/json.hpp>

#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"

namespace {

using namespace whois_answers;

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs zentiq-trace with the arguments, collecting both outputs; killed after 20 s.
ProgramRun RunTrace(const std::vector<std::string>& args) {
  std::vector<std::string> words = {std::string(ZT_BIN_DIR) + "/zentiq-trace"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
    if (poll(entries, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || !(entries[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t count = read(entries[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(count));
      } else {
        close(entries[i].fd);
        entries[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& entry : entries)
    if (entry.fd >= 0) close(entry.fd);
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(WhoisCommand, PrintsTheAnswerByteForByte) {
  WhoisServerProcess server({"--mode", "crlf"});
  ProgramRun run = RunTrace({"whois", "-s", "LocalHost", "-p", std::to_string(server.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, AnswerText("198.18.0.1", "\r\n"));
  EXPECT_EQ(run.err, "");
}

TEST(WhoisCommand, TwentyMegabyteAnswerIsPrintedWhole) {
  WhoisServerProcess server({"--mode", "big"});
  ProgramRun run = RunTrace({"whois", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "q"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), kBigAnswerSize);
  EXPECT_TRUE(run.out == NumberedAnswer(kBigAnswerSize));
}

TEST(WhoisCommand, FailuresPrintThePartReceivedAndTheErrorAndExit1) {
  struct Case {
    std::vector<std::string> server;
    std::string timeout;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--mode", "silent"}, "300", PartialAnswer("q"), "Read Timeout\n"},
      {{"--mode", "reset"}, "5000", PartialAnswer("q"), "Socket Error # 10054\r\nConnection reset by peer.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server[1]);
    WhoisServerProcess server(c.server);
    ProgramRun run = RunTrace({"whois", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "--timeout", c.timeout, "q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(WhoisCommand, JsonCarriesServerAndAnswerOrTheError) {
  WhoisServerProcess server({"--mode", "echo"});
  ProgramRun run = RunTrace({"whois", "--json", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "caf\xE9"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"answer\":\"caf\\u00e9\\r\\n\",\"server\":\"127.0.0.1\"}\n");

  WhoisServerProcess silent({"--mode", "silent"});
  run = RunTrace({"whois", "--json", "--timeout", "200", "-s", "127.0.0.1", "-p", std::to_string(silent.Port()), "q"});
  EXPECT_EQ(run.status, 1);
  const auto error = nlohmann::json::parse(run.out);
  EXPECT_EQ(error["error"], "EIdReadTimeout");
  EXPECT_EQ(error["message"], "Read Timeout");
}

TEST(WhoisCommand, UsageErrorsExit2) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"whois"}, {"whois", "-p", "70000", "q"}, {"whois", "--timeout", "-5", "q"}}) {
    ProgramRun run = RunTrace(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
