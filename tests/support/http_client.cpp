/*
 * Talks HTTP over a plain TCP socket. Connect and SendAll serve both HttpExchange and
 * OpenConnection. HttpExchange sends a whole request, reads until the server closes or the time
 * limit passes, and parses only the status line and the body. OpenConnection sends its bytes and
 * then holds the socket until it is destroyed.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

namespace {

int Connect(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a peer that
// has already closed into an error return, instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpReply HttpExchange(const std::string& address, int port, const std::string& request,
                       std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  HttpReply reply;
  const int fd = Connect(address, port);
  if (fd < 0) return reply;
  std::string received;
  if (SendAll(fd, request)) {
    char buffer[65536];
    for (;;) {
      // The poll wait shrinks as time passes, so the whole exchange stays within `limit`: with
      // 10000 ms allowed and 3000 ms spent, poll waits at most 7000 ms.
      const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) break;
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero means the server closed, which is how an HTTP/1.0 reply normally ends.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // "HTTP/1.x NNN ..."
  if (received.size() >= 12 && received.compare(0, 5, "HTTP/") == 0) {
    reply.answered = true;
    // The status digits sit at offsets 9 to 11, so "HTTP/1.0 200 OK" gives 200. The size check
    // keeps substr in range.
    reply.status = std::atoi(received.substr(9, 3).c_str());
  }
  if (size_t end = received.find("\r\n\r\n"); end != std::string::npos) reply.body = received.substr(end + 4);
  return reply;
}

HttpReply HttpGet(const std::string& address, int port, const std::string& path, std::chrono::milliseconds limit) {
  return HttpExchange(address, port, "GET " + path + " HTTP/1.0\r\nHost: " + address + "\r\n\r\n", limit);
}

OpenConnection::OpenConnection(const std::string& address, int port, const std::string& bytes)
    : fd_(Connect(address, port)) {
  if (fd_ >= 0 && !bytes.empty()) SendAll(fd_, bytes);
}

OpenConnection::~OpenConnection() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace test
