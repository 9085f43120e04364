#pragma once
// The one place that decides which kind of ICMP socket a client gets, and the one place that knows
// how the two kinds differ on the wire.
//
// A raw socket (root, or a binary holding cap_net_raw) delivers every ICMP datagram that reaches the
// machine, IP header included. Without that privilege the kernel may still grant an ICMP datagram
// socket (net.ipv4.ping_group_range): it delivers only the echo replies for its own identifier,
// without IP header, and reports time-exceeded and unreachable messages on its error queue. Reads
// from a datagram socket are turned back into the IP datagram a raw socket would have delivered,
// so that one decoder serves both kinds and both fill the same reply record.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

class TIdSocketHandle;

enum class TIcmpSocketKind : uint8_t { None, Raw, Dgram };

// "raw", "dgram", or "none".
const char* IcmpSocketKindName(TIcmpSocketKind kind);

// Opens a raw socket of `protocol`; when that is refused and `protocol` is ICMP, an ICMP datagram
// socket instead. Raises EIdInvalidSocket ("Cannot allocate socket.") when neither can be opened.
// For AF_INET6 the same order with ICMPv6 (the datagram kind is allowed by the same
// net.ipv4.ping_group_range); reads then return an IPv6 datagram (see DatagramFromEcho6).
TIcmpSocketKind OpenIcmpSocket(TIdSocketHandle& handle, int protocol, int family = AF_INET);

// Cheap check for a starting trace: opens and closes one socket of each kind as needed and says
// which kind a client would get (None when none can be opened).
TIcmpSocketKind AvailableIcmpSocketKind(int family = AF_INET);

// One sentence telling a user without either kind how to grant it (names this program's file).
std::string IcmpPermissionAdvice();

// Reads one datagram without waiting. Returns its length in `buffer` as a raw socket would have
// delivered it (IP header included), 0 when nothing was there after all, or -1 with errno set.
ssize_t ReceiveIcmpDatagram(TIdSocketHandle& handle, TIcmpSocketKind kind, uint8_t* buffer, size_t size);

// Byte work of the datagram-socket path, kept apart so it can be checked without sockets. Both
// write a 20-byte IP header (version 4, protocol ICMP, the given source and time-to-live) before
// the ICMP bytes and return the datagram's length, cut to `size`.
//
// An echo reply read from the socket: `icmp` is the whole ICMP message.
size_t DatagramFromEcho(in_addr source, uint8_t ttl, const uint8_t* icmp, size_t icmpLength, uint8_t* buffer,
                        size_t size);
// An error from the error queue: the router `offender` sent ICMP `type`/`code`, quoting our
// request, whose ICMP part (as far as quoted) is `quoted`. The quoted IP header is rebuilt as 20
// bytes between the error's 8-byte ICMP header and the quoted ICMP bytes.
size_t DatagramFromError(in_addr offender, uint8_t ttl, uint8_t type, uint8_t code, in_addr target,
                         const uint8_t* quoted, size_t quotedLength, uint8_t* buffer, size_t size);

// The same for ICMPv6. No kind of ICMPv6 socket delivers the IPv6 header, so both kinds rebuild a
// 40-byte one (next header ICMPv6, the hop limit and source given) before the ICMPv6 bytes; an
// error gets an inner 40-byte header naming `target` between its 8-byte header and the quote.
size_t DatagramFromEcho6(const in6_addr& source, uint8_t hopLimit, const uint8_t* icmp, size_t icmpLength,
                         uint8_t* buffer, size_t size);
size_t DatagramFromError6(const in6_addr& offender, uint8_t hopLimit, uint8_t type, uint8_t code,
                          const in6_addr& target, const uint8_t* quoted, size_t quotedLength, uint8_t* buffer,
                          size_t size);
