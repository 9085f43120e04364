#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

// RefusingPort in the header passes 1 where SOCK_STREAM is meant; this keeps the two in step.
static_assert(SOCK_STREAM == 1, "RefusingPort names the stream type by its number");

LoopbackSocket::LoopbackSocket(int type, int port) : fd_(socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  socklen_t size = sizeof address;
  if (bound_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) port_ = ntohs(address.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) close(fd_);
}

int FreeUdpAndTcpPort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    LoopbackSocket udp(SOCK_DGRAM);
    if (!udp.Bound()) continue;
    LoopbackSocket tcp(SOCK_STREAM, udp.Port());
    // The UDP socket is still bound here, so a successful TCP bind on the same number shows that
    // both protocols have it free.
    if (tcp.Bound()) return udp.Port();
  }
  return 0;
}

}  // namespace test
