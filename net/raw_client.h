#pragma once
// The raw-socket clients: a socket, a target and a time-to-live (TIdRawBase), with the receive
// time-out published (TIdRawClient). The ICMP echo client builds on them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/icmp_socket.h"
#include "net/socket_handle.h"

class CancelSignal;

class TIdRawBase {
public:
  TIdRawBase();
  virtual ~TIdRawBase();
  TIdRawBase(const TIdRawBase&) = delete;
  TIdRawBase& operator=(const TIdRawBase&) = delete;

  // The socket; opened on first use, see OpenIcmpSocket for which kind.
  TIdSocketHandle& Binding() { return binding_; }

  // Size of the owned scratch block (default 8192); the echo exchange does not use it.
  int BufferSize() const { return static_cast<int>(scratch_.size()); }
  void SetBufferSize(int size);

  std::string Host;         // dotted IPv4 address, IPv6 address (an ICMPv6 socket then) or a name
  int Port = 0;             // put in the destination address (0 for ICMP)
  int ReceiveTimeout = 0;   // milliseconds to wait for a reply
  int Protocol = 255;       // IP protocol of the raw socket
  int Ttl = 128;            // IP time-to-live (IPv6 hop limit), applied to the socket on every use

  // Ttl := value, then opens the socket if needed and applies it.
  void SetTtl(int value);

  // Kind of the socket opened last (None before the first use): "raw" or "dgram" in reports.
  TIcmpSocketKind SocketKind() const { return kind_; }

  // A fired signal ends every wait of this client at once, as if nothing had arrived.
  void SetCancelSignal(std::shared_ptr<const CancelSignal> signal);

protected:
  // Makes sure a socket of Host's family is open, then sets its time-to-live or hop limit to Ttl
  // (EIdSocketError when refused).
  void EnsureOpen();
  // The same for a socket of `family` (AF_INET or AF_INET6).
  void OpenFor(int family);
  // Resolves Host and sends `length` bytes to it and Port.
  void SendBuffer(const void* data, size_t length);
  // True when a datagram can be read within `milliseconds`.
  bool WaitReadable(int milliseconds);
  // One datagram as a raw socket delivers it (see ReceiveIcmpDatagram); EIdSocketError on failure.
  ssize_t ReceiveBuffer(uint8_t* buffer, size_t size);
  void CloseBinding() { binding_.Close(); }

private:
  TIdSocketHandle binding_;
  std::vector<uint8_t> scratch_;
  TIcmpSocketKind kind_ = TIcmpSocketKind::None;
};

class TIdRawClient : public TIdRawBase {};
