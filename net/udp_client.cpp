#include "net/udp_client.h"

#include <sys/socket.h>

#include "net/exceptions.h"
#include "net/socket_errors.h"

TIdUDPBase::~TIdUDPBase() = default;

void TIdUDPBase::SetActive(bool active) {
  if (active == Active()) return;
  if (active)
    EnsureSocket();
  else
    Binding.Close();
}

void TIdUDPBase::EnsureSocket(int family) {
  if (Binding.HandleAllocated() && Binding.Family() == family) return;
  // Not bound: the system picks the local address and port on the first connect.
  Binding.Allocate(SOCK_DGRAM, 0, family);
  connectedAddress_.clear();
  Binding.SetOption(SOL_SOCKET, SO_BROADCAST, BroadcastEnabled ? 1 : 0);
}

void TIdUDPBase::Send(const std::string& host, int port, const std::string& datagram) {
  std::string address = TIdStack::ResolveHost(host);
  EnsureSocket(TIdStack::IsIPv6Address(address) ? AF_INET6 : AF_INET);
  ConnectTo(address, port);
  Binding.SendToPeer(datagram.data(), datagram.size());
}

// Connecting again elsewhere keeps the local port, so a server sees every query of one client come
// from the same port.
void TIdUDPBase::ConnectTo(const std::string& address, int port) {
  if (address == connectedAddress_ && port == connectedPort_) return;
  connectedAddress_.clear();
  Binding.PeerIP = address;
  Binding.PeerPort = port;
  Binding.Connect();
  connectedAddress_ = address;
  connectedPort_ = port;
}

std::string TIdUDPBase::ReceiveDatagram(int timeout) {
  if (timeout == kUseReceiveTimeout) timeout = ReceiveTimeout;
  if (!Binding.HandleAllocated()) EnsureSocket();
  if (!Binding.Readable(timeout)) return {};
  // One byte more than accepted tells a datagram that did not fit from one that just fits.
  std::string buffer(static_cast<size_t>(BufferSize > 0 ? BufferSize : 0) + 1, '\0');
  ssize_t received = Binding.RecvFrom(buffer.data(), buffer.size(), PeerIP, PeerPort);
  TIdStack::CheckForSocketError(received);
  if (received > BufferSize) throw EIdSocketError(kErrMessageTooLong);
  buffer.resize(static_cast<size_t>(received));
  return buffer;
}
