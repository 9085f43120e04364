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
  if (!binding_.HandleAllocated()) kind_ = OpenIcmpSocket(binding_, Protocol);
  binding_.SetOption(IPPROTO_IP, IP_TTL, Ttl);
}

void TIdRawBase::SendBuffer(const void* data, size_t length) {
  EnsureOpen();
  const std::string address = TIdStack::ResolveHost(Host);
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
