// Arbitrary datagrams into the ICMP and ICMPv6 reply decoders: they may accept, skip or raise
// their own exception, but never crash or read outside the datagram. The first two bytes choose the
// sequence number the exchange waits for; the rest is the datagram, copied to a buffer of exactly
// its size so that any read past it is caught.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/icmp_client.h"
#include "net/icmp_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t sequence = static_cast<uint16_t>(data[0] | data[1] << 8);
  const size_t length = size - 2;
  auto datagram = std::make_unique<uint8_t[]>(length ? length : 1);
  for (size_t i = 0; i < length; ++i) datagram[i] = data[2 + i];

  // Both decoders take the same bytes: an IPv4 datagram, then an IPv6 one.
  for (auto decode : {icmp::DecodeDatagram, icmp::DecodeDatagram6}) {
    TReplyStatus status;
    std::string replyData;
    try {
      if (decode(datagram.get(), length, sequence, status, replyData, std::nullopt)) {
        if (length > 0 && (status.ReplyLength != static_cast<int32_t>(length) || status.FromAddress.empty()))
          __builtin_trap();
      }
      // Only a raising decode leaves icError behind: a skipped stray message keeps a real kind.
      if (status.Status == icError) __builtin_trap();
      if (replyData.size() > length) __builtin_trap();
    } catch (const EIdIcmpException&) {
    }
  }

  // The same bytes as a datagram socket hands them over, rebuilt and decoded again.
  TReplyStatus status;
  std::string replyData;
  uint8_t rebuilt[icmp::kReceiveBufferSize];
  const size_t rebuiltLength =
      DatagramFromError(in_addr{0x0100000a}, 1, 11, 0, in_addr{0x0200000a}, datagram.get(), length, rebuilt, sizeof rebuilt);
  try {
    icmp::DecodeDatagram(rebuilt, rebuiltLength, sequence, status, replyData);
  } catch (const EIdIcmpException&) {
  }
  const size_t rebuilt6Length =
      DatagramFromError6(in6_addr{}, 1, 3, 0, in6_addr{}, datagram.get(), length, rebuilt, sizeof rebuilt);
  try {
    icmp::DecodeDatagram6(rebuilt, rebuilt6Length, sequence, status, replyData);
  } catch (const EIdIcmpException&) {
  }
  return 0;
}
