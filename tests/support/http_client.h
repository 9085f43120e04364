#pragma once
// A plain HTTP client over a socket of its own, for tests of the metrics endpoint: whole requests
// as bytes, and connections that stay open half-sent or idle.

#include <chrono>
#include <string>

namespace test {

struct HttpReply {
  bool answered = false;  // a status line came back before the time limit
  int status = 0;
  std::string body;
  std::chrono::milliseconds took{0};
};

// Sends `request` (bytes as they are) to ADDRESS:PORT and reads until the server closes or
// `limit` passes.
HttpReply HttpExchange(const std::string& address, int port, const std::string& request,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
// GET `path` with a well-formed HTTP/1.0 request.
HttpReply HttpGet(const std::string& address, int port, const std::string& path,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// A TCP connection that has sent `bytes` and stays open until destroyed (-1 when the connect
// failed).
class OpenConnection {
public:
  OpenConnection(const std::string& address, int port, const std::string& bytes);
  ~OpenConnection();
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  bool Connected() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace test
