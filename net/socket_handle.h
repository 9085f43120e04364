#pragma once
// One socket of one network client: creation, options, addressing, the error checks and the
// readability wait. Used by one thread at a time; takes no lock.

#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "net/stack.h"

class CancelSignal;

// Waits until a connect under way on `fd` (one made non-blocking, or one a signal interrupted) has
// its outcome, and returns it: 0 or the errno. Nothing when `stopFd` (-1: none) became readable first.
std::optional<int> AwaitConnectOutcome(int fd, int stopFd = -1);

class TIdSocketHandle {
public:
  TIdSocketHandle() = default;
  ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Closes any previous socket, then creates one of `family` (AF_INET or AF_INET6); addresses
  // given to it later are of that family. EIdInvalidSocket when refused.
  void Allocate(int type, int protocol, int family = AF_INET);
  int Family() const { return family_; }
  // Shuts down the sending side and closes; results unchecked. Nothing happens without a socket.
  void Close();
  bool HandleAllocated() const { return handle_ >= 0; }
  int Handle() const { return handle_; }

  // Raises EIdPackageSizeTooBig, EIdSocketError or EIdNotAllBytesSent.
  void SendTo(const std::string& ip, int port, const void* data, size_t length);
  // The same for a socket connected by Connect.
  void SendToPeer(const void* data, size_t length);
  // recvfrom() with flags 0: the count is returned unchecked, the sender filled in on success.
  ssize_t RecvFrom(void* buffer, size_t length, std::string& peerIp, int& peerPort);
  // Unchecked; writing to a closed connection gives an error, never a signal.
  ssize_t Send(const void* data, size_t length, int flags = 0);
  ssize_t Recv(void* buffer, size_t length, int flags = 0);
  void SetOption(int level, int name, int value);

  // Binds to IP/Port, or within ClientPortMin..ClientPortMax; reads the local name back.
  void Bind();
  // Connects to PeerIP/PeerPort and reads both names back.
  void Connect();

  // True when data can be read within `milliseconds` (-2: no limit). A time-out, a failed wait or a
  // fired cancel signal all read as false. Raises EIdConnClosedGracefully without a socket. On the
  // user-interface thread with an active TIdAntiFreeze the wait runs in slices (net/anti_freeze.h).
  bool Readable(int milliseconds);

  // Wakes every wait of this handle when fired.
  void SetCancelSignal(std::shared_ptr<const CancelSignal> signal) { cancel_ = std::move(signal); }

  std::string IP;
  int Port = 0;
  std::string PeerIP;
  int PeerPort = 0;
  int ClientPortMin = 0;
  int ClientPortMax = 0;

private:
  bool TryBind(int port, bool moveOnWhenInUse);
  void ReadLocalName();
  void FinishInterruptedConnect(int err);
  void CheckSent(ssize_t sent, size_t length);
  bool WaitReadable(int milliseconds);
  bool WaitReadableInSlices(int milliseconds);

  int handle_ = -1;
  int family_ = AF_INET;
  std::shared_ptr<const CancelSignal> cancel_;
  TIdStackUser stackUser_;
};
