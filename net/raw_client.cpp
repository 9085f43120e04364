#include "net/raw_client.h"

#include <netinet/in.h>

#include <algorithm>

#include "net/stack.h"

TIdRawBase::TIdRawBase() : scratch_(8192) {}

TIdRawBase::~TIdRawBase() = default;

void TIdRawBase::SetBufferSize(int size) { scratch_.resize(static_cast<size_t>(std::max(size, 0))); }

void TIdRawBase::SetTtl(int value) {
  Ttl = value;
  EnsureOpen();
}

void TIdRawBase::SetCancelSignal(std::shared_ptr<const CancelSignal> signal) {
  binding_.SetCancelSignal(std::move(signal));
}

void TIdRawBase::EnsureOpen() {
  // An address says its family; a name (looked up when sending) keeps the socket's, IPv4 at first.
  int family = binding_.HandleAllocated() ? binding_.Family() : AF_INET;
  if (TIdStack::IsIPv6Address(Host)) family = AF_INET6;
  if (TIdStack::IsDottedAddress(Host)) family = AF_INET;
  OpenFor(family);
}

void TIdRawBase::OpenFor(int family) {
  if (!binding_.HandleAllocated() || binding_.Family() != family) kind_ = OpenIcmpSocket(binding_, Protocol, family);
  if (family == AF_INET6)
    binding_.SetOption(IPPROTO_IPV6, IPV6_UNICAST_HOPS, Ttl);
  else
    binding_.SetOption(IPPROTO_IP, IP_TTL, Ttl);
}

void TIdRawBase::SendBuffer(const void* data, size_t length) {
  EnsureOpen();
  const std::string address = TIdStack::ResolveHost(Host);
  // A name may have only an IPv6 address: the socket follows the address, not the text.
  OpenFor(TIdStack::IsIPv6Address(address) ? AF_INET6 : AF_INET);
  binding_.SendTo(address, Port, data, length);
}

bool TIdRawBase::WaitReadable(int milliseconds) {
  EnsureOpen();
  return binding_.Readable(milliseconds);
}

ssize_t TIdRawBase::ReceiveBuffer(uint8_t* buffer, size_t size) {
  EnsureOpen();
  ssize_t length = ReceiveIcmpDatagram(binding_, kind_, buffer, size);
  TIdStack::CheckForSocketError(length);
  return length;
}
