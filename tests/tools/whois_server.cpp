// A whois server for tests and for trying the client by hand. It listens on 127.0.0.1 (or the lab
// address given with --bind; port 0 picks a free one), prints the port on the first line of stdout, and serves connections one after another
// in the chosen mode until it is killed or has served --count connections.
//
//   whois_server [--port N] [--bind ADDRESS] [--mode MODE] [--size BYTES] [--chunk BYTES] [--pause-ms MS]
//                [--hold-ms MS] [--count N] [--refer HOST[:PORT]]
//
// Modes (all but "close" wait for the complete query line, up to its LF, before answering):
//   lf      a short answer with LF line ends          crlf   the same with CR LF line ends
//   echo    the query line exactly as it arrived      close  close at once without data
//   silent  part of an answer, then silence until the client closes (at most --hold-ms)
//   drip    a --size byte answer in --chunk byte pieces, --pause-ms apart
//   big     a --size byte answer (default 20 MiB)
//   latin1  a short answer in Latin-1, bytes that are not UTF-8
//   reset   part of an answer, then after --pause-ms a reset (SO_LINGER 0)
//   refer   an IANA-style answer whose "refer:" names --refer HOST[:PORT] (or, given as @FILE,
//           the file's first line when the query comes: servers that refer to each other)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/tools/whois_answers.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int port = 0;
  std::string bind = "127.0.0.1";
  std::string mode = "lf";
  long size = -1;
  long chunk = 3;
  long pauseMs = -1;
  long holdMs = 30000;
  long count = -1;
  std::string refer;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr, "whois_server: %s\n", problem);
  std::fprintf(stderr,
               "usage: whois_server [--port N] [--bind ADDRESS] [--mode lf|crlf|echo|close|silent|drip|big|latin1|reset]\n"
               "                    [--size BYTES] [--chunk BYTES] [--pause-ms MS] [--hold-ms MS] [--count N]\n"
               "                    [--refer HOST[:PORT]] (mode refer)\n");
  std::exit(2);
}

long Number(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0) Usage("numbers must be whole and not negative");
  return value;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) Usage("missing value");
    const char* value = argv[++i];
    if (name == "--port") options.port = static_cast<int>(Number(value));
    else if (name == "--bind") options.bind = value;
    else if (name == "--mode") options.mode = value;
    else if (name == "--size") options.size = Number(value);
    else if (name == "--chunk") options.chunk = Number(value);
    else if (name == "--pause-ms") options.pauseMs = Number(value);
    else if (name == "--hold-ms") options.holdMs = Number(value);
    else if (name == "--count") options.count = Number(value);
    else if (name == "--refer") options.refer = value;
    else Usage("unknown option");
  }
  static const char* modes[] = {"lf", "crlf", "echo", "close", "silent", "drip", "big", "latin1", "reset", "refer"};
  bool known = false;
  for (const char* mode : modes) known = known || options.mode == mode;
  if (!known) Usage("unknown mode");
  if (options.chunk < 1) options.chunk = 1;
  return options;
}

// Waits up to `ms` for the socket to become readable (data or end of stream).
bool WaitReadable(int fd, long ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(ms)) > 0;
}

// Reads up to and including the first LF, at most 64 KiB and 10 s. Empty when the client went away.
std::string ReadQueryLine(int fd) {
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  char byte;
  while (line.size() < 65536 && Clock::now() < deadline) {
    if (!WaitReadable(fd, 100)) continue;
    if (recv(fd, &byte, 1, 0) != 1) break;
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool SendAll(int fd, const std::string& bytes) { return SendAll(fd, bytes.data(), bytes.size()); }

// Keeps the connection open and silent, reading until the client closes or `holdMs` have passed.
void Drain(int fd, long holdMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(holdMs);
  char sink[4096];
  while (Clock::now() < deadline) {
    if (!WaitReadable(fd, 100)) continue;
    if (recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
}

// Ends our side with a FIN and reads until the client closes, so unread bytes never turn the close
// into a reset.
void CloseGracefully(int fd, long holdMs) {
  shutdown(fd, SHUT_WR);
  Drain(fd, holdMs);
  close(fd);
}

std::string QueryText(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void Serve(int fd, const Options& options) {
  using namespace whois_answers;
  if (options.mode == "close") {
    CloseGracefully(fd, 5000);
    return;
  }
  const std::string line = ReadQueryLine(fd);
  const std::string query = QueryText(line);
  const std::string& mode = options.mode;
  if (mode == "lf") {
    SendAll(fd, AnswerText(query, "\n"));
  } else if (mode == "crlf") {
    SendAll(fd, AnswerText(query, "\r\n"));
  } else if (mode == "echo") {
    SendAll(fd, line);
  } else if (mode == "silent") {
    SendAll(fd, PartialAnswer(query));
    Drain(fd, options.holdMs);
    close(fd);
    return;
  } else if (mode == "drip") {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string answer = NumberedAnswer(options.size < 0 ? 5000 : static_cast<size_t>(options.size));
    const long pause = options.pauseMs < 0 ? 1 : options.pauseMs;
    for (size_t at = 0; at < answer.size(); at += static_cast<size_t>(options.chunk)) {
      size_t length = std::min(answer.size() - at, static_cast<size_t>(options.chunk));
      if (!SendAll(fd, answer.data() + at, length)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  } else if (mode == "big") {
    // Built once, so that timing a client measures the client, not the server.
    static const std::string big = NumberedAnswer(options.size < 0 ? kBigAnswerSize : static_cast<size_t>(options.size));
    SendAll(fd, big);
  } else if (mode == "refer") {
    std::string server = options.refer;
    if (!server.empty() && server[0] == '@') {
      std::ifstream file(server.substr(1));
      std::getline(file, server);
    }
    SendAll(fd, ReferralAnswer(query, server));
  } else if (mode == "latin1") {
    SendAll(fd, Latin1Answer());
  } else if (mode == "reset") {
    SendAll(fd, PartialAnswer(query));
    std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs < 0 ? 200 : options.pauseMs));
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
    return;
  }
  CloseGracefully(fd, 5000);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, options.bind.c_str(), &address.sin_addr) != 1) Usage("--bind needs a dotted IPv4 address");
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
    std::perror("whois_server: bind/listen");
    return 1;
  }
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (long served = 0; options.count < 0 || served < options.count; ++served) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      std::perror("whois_server: accept");
      return 1;
    }
    Serve(fd, options);
  }
  close(listener);
  return 0;
}
