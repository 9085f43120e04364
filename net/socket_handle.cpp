#include "net/socket_handle.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "net/anti_freeze.h"
#include "net/cancel_signal.h"
#include "net/exceptions.h"
#include "net/socket_errors.h"

namespace {

// A socket address of `family` for an address text (empty: any address) and port.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

SocketAddress MakeAddress(const std::string& ip, int port, int family) {
  SocketAddress address;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    if (!ip.empty()) inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
    address.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    if (!ip.empty()) v4->sin_addr = TIdStack::StringToAddress(ip);
    address.length = sizeof(sockaddr_in);
  }
  return address;
}

void ReadName(const sockaddr_storage& address, std::string& ip, int& port) {
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    ip = text;
    port = ntohs(v6.sin6_port);
    return;
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  ip = TIdStack::AddressToString(v4.sin_addr);
  port = ntohs(v4.sin_port);
}

}  // namespace

std::optional<int> AwaitConnectOutcome(int fd, int stopFd) {
  pollfd entries[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
  int ready;
  do {
    ready = poll(entries, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (entries[1].revents & POLLIN) return std::nullopt;
  int err = 0;
  socklen_t size = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
  return err;
}

TIdSocketHandle::~TIdSocketHandle() { Close(); }

void TIdSocketHandle::Allocate(int type, int protocol, int family) {
  Close();
  handle_ = socket(family, type | SOCK_CLOEXEC, protocol);
  if (handle_ < 0) throw EIdInvalidSocket();
  family_ = family;
}

void TIdSocketHandle::Close() {
  if (handle_ < 0) return;
  int closing = handle_;
  handle_ = -1;
  shutdown(closing, SHUT_WR);
  close(closing);
}

void TIdSocketHandle::SendTo(const std::string& ip, int port, const void* data, size_t length) {
  SocketAddress address = MakeAddress(ip, port, family_);
  CheckSent(sendto(handle_, data, length, MSG_NOSIGNAL, address.get(), address.length), length);
}

void TIdSocketHandle::SendToPeer(const void* data, size_t length) {
  CheckSent(send(handle_, data, length, MSG_NOSIGNAL), length);
}

void TIdSocketHandle::CheckSent(ssize_t sent, size_t length) {
  if (TIdStack::CheckForSocketError(sent, {kErrMessageTooLong}) == kErrMessageTooLong) throw EIdPackageSizeTooBig();
  if (static_cast<size_t>(sent) != length) throw EIdNotAllBytesSent();
}

ssize_t TIdSocketHandle::RecvFrom(void* buffer, size_t length, std::string& peerIp, int& peerPort) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  ssize_t received = recvfrom(handle_, buffer, length, 0, reinterpret_cast<sockaddr*>(&address), &size);
  if (received >= 0) ReadName(address, peerIp, peerPort);
  return received;
}

ssize_t TIdSocketHandle::Send(const void* data, size_t length, int flags) {
  return send(handle_, data, length, flags | MSG_NOSIGNAL);
}

ssize_t TIdSocketHandle::Recv(void* buffer, size_t length, int flags) { return recv(handle_, buffer, length, flags); }

void TIdSocketHandle::SetOption(int level, int name, int value) {
  TIdStack::CheckForSocketError(setsockopt(handle_, level, name, &value, sizeof value));
}

void TIdSocketHandle::Bind() {
  if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
    TryBind(Port, false);
  } else {
    if (ClientPortMax < ClientPortMin) throw EIdInvalidPortRange(ClientPortMin, ClientPortMax);
    bool bound = false;
    for (int port = ClientPortMax; port >= ClientPortMin && !bound; --port) bound = TryBind(port, true);
    if (!bound) throw EIdCanNotBindPortInRange(ClientPortMin, ClientPortMax);
  }
  ReadLocalName();
}

bool TIdSocketHandle::TryBind(int port, bool moveOnWhenInUse) {
  SocketAddress address = MakeAddress(IP, port, family_);
  int result = bind(handle_, address.get(), address.length);
  if (TIdStack::CheckForSocketError(result, {kErrAddressInUse}) == kErrAddressInUse) {
    if (moveOnWhenInUse) return false;
    throw EIdCouldNotBindSocket();
  }
  return true;
}

void TIdSocketHandle::ReadLocalName() {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &size) == 0) ReadName(address, IP, Port);
}

void TIdSocketHandle::Connect() {
  SocketAddress address = MakeAddress(PeerIP, PeerPort, family_);
  if (connect(handle_, address.get(), address.length) != 0) FinishInterruptedConnect(errno);
  ReadLocalName();
  socklen_t size = sizeof address.storage;
  if (getpeername(handle_, address.get(), &size) == 0) ReadName(address.storage, PeerIP, PeerPort);
}

// A signal caught during a blocking connect does not stop the connection: the kernel goes on with
// it, and a connect started again after the handler reports it as already under way. Either way
// the outcome comes from waiting until the socket is writable and reading its pending error.
void TIdSocketHandle::FinishInterruptedConnect(int err) {
  if (err == EINTR || err == EALREADY) {
    err = *AwaitConnectOutcome(handle_);
  } else if (err == EISCONN) {
    err = 0;  // the restarted connect found the first one already through
  }
  if (err != 0) TIdStack::RaiseSocketError(err);
}

bool TIdSocketHandle::Readable(int milliseconds) {
  if (handle_ < 0) throw EIdConnClosedGracefully();
  if (TIdAntiFreeze::ShouldUse()) return WaitReadableInSlices(milliseconds);
  return WaitReadable(milliseconds);
}

// On the user-interface thread the wait is cut into IdleTimeOut slices so the windows stay
// responsive; the first slice takes the remainder of a limit that is not a whole number of slices.
bool TIdSocketHandle::WaitReadableInSlices(int milliseconds) {
  if (milliseconds < 0 && milliseconds != TIdStack::kNoTimeLimit) return false;
  const int slice = TIdAntiFreeze::IdleSlice();
  const bool unlimited = milliseconds == TIdStack::kNoTimeLimit;
  int remaining = milliseconds;
  int step = unlimited ? slice : (milliseconds % slice != 0 ? milliseconds % slice : std::min(slice, milliseconds));
  for (;;) {
    if (WaitReadable(step)) return true;
    if (cancel_ && cancel_->Fired()) return false;
    TIdAntiFreeze::DoProcess();
    // A handler run by the hook may have closed this socket.
    if (handle_ < 0) throw EIdConnClosedGracefully();
    if (!unlimited) {
      remaining -= step;
      if (remaining <= 0) return false;
    }
    step = slice;
  }
}

bool TIdSocketHandle::WaitReadable(int milliseconds) {
  // Negative limits other than "no limit" make select() fail, which reads as "not readable".
  if (milliseconds < 0 && milliseconds != TIdStack::kNoTimeLimit) return false;
  pollfd entries[2] = {{handle_, POLLIN, 0}, {cancel_ ? cancel_->Fd() : -1, POLLIN, 0}};
  const bool unlimited = milliseconds == TIdStack::kNoTimeLimit;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited ? 0 : milliseconds);
  int result;
  for (int timeout = unlimited ? -1 : milliseconds;;) {
    result = poll(entries, 2, timeout);
    if (result >= 0 || errno != EINTR) break;
    // A signal handled on this thread: wait out what is left of the limit, not the whole limit
    // again, or a steady stream of signals would keep the wait from ever ending.
    if (!unlimited) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
  }
  if (result <= 0 || (entries[1].revents & POLLIN)) return false;
  return (entries[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}
