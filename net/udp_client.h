#pragma once
// A UDP client: one unbound datagram socket, created on the first send and kept until the client
// is destroyed (or made inactive), that sends to Host:Port and reads one datagram at a time.
// The socket is connected to the destination of each send: only a connected datagram socket hears
// of an ICMP port unreachable (a refused receive, 10061, at once instead of a wait for the time-out),
// and the kernel then hands it datagrams from that destination only.

#include <memory>
#include <string>

#include "net/socket_handle.h"
#include "net/stack.h"

class CancelSignal;

class TIdUDPBase {
public:
  TIdUDPBase() = default;
  virtual ~TIdUDPBase();
  TIdUDPBase(const TIdUDPBase&) = delete;
  TIdUDPBase& operator=(const TIdUDPBase&) = delete;

  // Whether the socket exists. Setting true creates it, false closes it.
  bool Active() const { return Binding.HandleAllocated(); }
  void SetActive(bool active);

  // Sends one datagram to host:port (the host text goes through TIdStack::ResolveHost), connecting
  // the socket there first when it is not connected there already.
  void Send(const std::string& host, int port, const std::string& datagram);
  // Waits up to `timeout` ms (-1: ReceiveTimeout, -2: no limit) and reads one datagram of at most
  // BufferSize bytes. Empty after a time-out, a failed wait or a fired cancel signal. A datagram
  // longer than BufferSize raises EIdSocketError 10040 ("Message too long."); a destination that
  // refused the last datagram sent raises EIdSocketError 10061 ("Connection refused.").
  std::string ReceiveDatagram(int timeout = kUseReceiveTimeout);
  // Sender of the last datagram read.
  std::string PeerIP;
  int PeerPort = 0;

  // A fired signal wakes a waiting ReceiveDatagram at once, which then returns as after a time-out.
  void SetCancelSignal(std::shared_ptr<const CancelSignal> signal) { Binding.SetCancelSignal(std::move(signal)); }

  static constexpr int kUseReceiveTimeout = -1;

  int BufferSize = 8192;
  int ReceiveTimeout = TIdStack::kNoTimeLimit;
  bool BroadcastEnabled = false;
  TIdSocketHandle Binding;

private:
  // Opens a socket of `family` unless one of that family is open already.
  void EnsureSocket(int family = AF_INET);
  void ConnectTo(const std::string& address, int port);

  // Where the socket is connected; empty while it is not.
  std::string connectedAddress_;
  int connectedPort_ = 0;
};

class TIdUDPClient : public TIdUDPBase {
public:
  // Sends one datagram to Host:Port.
  void SendDatagram(const std::string& datagram) { Send(Host, Port, datagram); }

  std::string Host;
  int Port = 0;
};
