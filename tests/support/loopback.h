#pragma once
// Sockets on 127.0.0.1 for tests that need a port of their own: the system picks it, so tests
// running at the same time never collide.

namespace test {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1:`port` (0: any free port);
// closed when destroyed. Bound() is false when the port was taken.
class LoopbackSocket {
public:
  explicit LoopbackSocket(int type, int port = 0);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool Bound() const { return bound_; }
  int Port() const { return port_; }

private:
  int fd_;
  bool bound_ = false;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 where nothing listens: it stays bound, never listening, so every
// connect to it is refused.
class RefusingPort {
public:
  int Port() const { return socket_.Port(); }

private:
  LoopbackSocket socket_{1 /* SOCK_STREAM */};
};

// A port free for UDP and TCP alike on 127.0.0.1 (for a server that listens on both), or 0.
int FreeUdpAndTcpPort();

}  // namespace test
