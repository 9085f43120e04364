// Any bytes as a whois server's answer, sent over loopback TCP in pieces the input chooses, read by
// the real client under an answer size limit the input chooses too. The client must return exactly
// the bytes sent, or, past the limit, end with EIdWhoisAnswerTooLarge holding exactly the first
// MaxAnswerSize of them; any other outcome, a crash or a hang is a finding.
//
// Input: byte 0 the piece size (1..256), bytes 1-2 the size limit (1..65536), the rest the answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/whois.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// One listening socket on 127.0.0.1 for the whole run.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    Check(listen(fd, 4) == 0);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
};

// Serves one connection: reads the query line, sends the answer in pieces, closes. The fuzzer's
// time-out alarm is left to the client's thread, whose calls must bear it; a cut-short send here
// would only be a fault of this server.
void Serve(int listenFd, const std::string& answer, size_t piece) {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  char byte;
  while (recv(fd, &byte, 1, 0) == 1 && byte != '\n') {
  }
  for (size_t at = 0; at < answer.size(); at += piece) {
    const std::string_view part = std::string_view(answer).substr(at, piece);
    if (send(fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  if (size < 3) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const size_t limit = (static_cast<size_t>(data[1]) << 8 | data[2]) + 1;
  const std::string sent(reinterpret_cast<const char*>(data) + 3, size - 3);

  std::thread server(Serve, listener.fd, sent, piece);
  TIdWhois whois;
  whois.Host = "127.0.0.1";
  whois.Port = listener.port;
  whois.ReadTimeout = 5000;
  whois.AnswerTimeLimit = 10000;
  whois.MaxAnswerSize = limit;
  std::string answer;
  bool tooLarge = false;
  try {
    whois.Query("198.18.0.1", answer);
  } catch (const EIdWhoisAnswerTooLarge&) {
    tooLarge = true;
  }
  server.join();
  Check(!whois.Connected());
  if (sent.size() <= limit) {
    Check(!tooLarge && answer == sent);
  } else {
    Check(tooLarge && answer == sent.substr(0, limit));
  }
  return 0;
}
