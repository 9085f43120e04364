#include "net/icmp_socket.h"

#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/module_file_name.h"
#include "net/exceptions.h"
#include "net/socket_handle.h"

namespace {

constexpr size_t kIpHeaderSize = 20;
constexpr size_t kIp6HeaderSize = 40;

// A minimal IPv4 header: what the decoder reads from it is the length, time-to-live and source.
void WriteIpHeader(uint8_t* header, size_t totalLength, uint8_t ttl, in_addr source, in_addr destination) {
  std::memset(header, 0, kIpHeaderSize);
  header[0] = 0x45;
  header[2] = static_cast<uint8_t>(totalLength >> 8);
  header[3] = static_cast<uint8_t>(totalLength);
  header[8] = ttl;
  header[9] = IPPROTO_ICMP;
  std::memcpy(header + 12, &source.s_addr, 4);
  std::memcpy(header + 16, &destination.s_addr, 4);
}

// A minimal IPv6 header: what the decoder reads from it is the hop limit and the source.
void WriteIp6Header(uint8_t* header, size_t payloadLength, uint8_t hopLimit, const in6_addr& source,
                    const in6_addr& destination) {
  std::memset(header, 0, kIp6HeaderSize);
  header[0] = 0x60;
  header[4] = static_cast<uint8_t>(payloadLength >> 8);
  header[5] = static_cast<uint8_t>(payloadLength);
  header[6] = IPPROTO_ICMPV6;
  header[7] = hopLimit;
  std::memcpy(header + 8, &source, 16);
  std::memcpy(header + 24, &destination, 16);
}

// Appends `length` bytes at `offset` as far as the buffer reaches; returns the new end.
size_t Append(uint8_t* buffer, size_t size, size_t offset, const void* data, size_t length) {
  if (offset >= size) return size;
  size_t count = std::min(length, size - offset);
  if (count) std::memcpy(buffer + offset, data, count);
  return offset + count;
}

uint8_t TtlFrom(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    const bool ttl4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL;
    const bool ttl6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT;
    if ((ttl4 || ttl6) && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int ttl = 0;
      std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
      return static_cast<uint8_t>(ttl);
    }
  }
  return 0;
}

// One datagram read without waiting: its bytes, the address it names and its ancillary data.
struct ReceivedMessage {
  uint8_t data[1024];
  size_t length = 0;
  sockaddr_storage storage{};
  alignas(cmsghdr) uint8_t control[512];
  iovec io{data, sizeof data};
  msghdr header{};

  // False, with errno set, when nothing could be read.
  bool Read(int fd, int flags) {
    header = {};
    header.msg_name = &storage;
    header.msg_namelen = sizeof storage;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t count = recvmsg(fd, &header, flags | MSG_DONTWAIT);
    if (count < 0) return false;
    length = std::min(static_cast<size_t>(count), sizeof data);
    return true;
  }
  const in_addr& Address4() const { return reinterpret_cast<const sockaddr_in&>(storage).sin_addr; }
  const in6_addr& Address6() const { return reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr; }
};

// An error the kernel queued for our request: a router's ICMP message quoting it. The message
// names our request's target; its bytes are our request as far as the router quoted it.
ssize_t ReceiveQueuedError(int fd, uint8_t* buffer, size_t size) {
  ReceivedMessage message;
  if (!message.Read(fd, MSG_ERRQUEUE)) return -1;

  const sock_extended_err* error = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
      error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
  }
  // Errors of our own stack (e.g. a local MTU failure) did not come from the network: no reply.
  if (!error || error->ee_origin != SO_EE_ORIGIN_ICMP) return 0;
  sockaddr_in offender{};
  std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
  return static_cast<ssize_t>(DatagramFromError(offender.sin_addr, TtlFrom(message.header), error->ee_type,
                                                error->ee_code, message.Address4(), message.data,
                                                message.length, buffer, size));
}

// An echo reply: the message names its source; its bytes are the whole ICMP message.
ssize_t ReceiveEchoReply(int fd, uint8_t* buffer, size_t size) {
  ReceivedMessage message;
  if (!message.Read(fd, 0)) return -1;
  return static_cast<ssize_t>(DatagramFromEcho(message.Address4(), TtlFrom(message.header), message.data,
                                               message.length, buffer, size));
}

// The IPv6 twins. Neither kind of ICMPv6 socket hands out the IPv6 header, so both rebuild it.
ssize_t ReceiveQueuedError6(int fd, uint8_t* buffer, size_t size) {
  ReceivedMessage message;
  if (!message.Read(fd, MSG_ERRQUEUE)) return -1;
  const sock_extended_err* error = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c)) {
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)
      error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
  }
  if (!error || error->ee_origin != SO_EE_ORIGIN_ICMP6) return 0;
  sockaddr_in6 offender{};
  std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof offender);
  return static_cast<ssize_t>(DatagramFromError6(offender.sin6_addr, TtlFrom(message.header), error->ee_type,
                                                 error->ee_code, message.Address6(), message.data,
                                                 message.length, buffer, size));
}

ssize_t ReceiveMessage6(int fd, uint8_t* buffer, size_t size) {
  ReceivedMessage message;
  if (!message.Read(fd, 0)) return -1;
  return static_cast<ssize_t>(DatagramFromEcho6(message.Address6(), TtlFrom(message.header), message.data,
                                                message.length, buffer, size));
}

// A raw ICMPv6 socket gets every ICMPv6 message, neighbour discovery included: let through only
// echo messages and the errors that may quote an echo request.
void PassOnlyEchoAndErrors(int socket) {
  icmp6_filter filter;
  ICMP6_FILTER_SETBLOCKALL(&filter);
  for (int type : {ICMP6_ECHO_REPLY, ICMP6_ECHO_REQUEST, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                   ICMP6_PARAM_PROB})
    ICMP6_FILTER_SETPASS(type, &filter);
  setsockopt(socket, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

TIcmpSocketKind OpenIcmp6Socket(TIdSocketHandle& handle) {
  const int on = 1;
  try {
    handle.Allocate(SOCK_RAW, IPPROTO_ICMPV6, AF_INET6);
    PassOnlyEchoAndErrors(handle.Handle());
    setsockopt(handle.Handle(), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    return TIcmpSocketKind::Raw;
  } catch (const EIdInvalidSocket&) {
  }
  handle.Allocate(SOCK_DGRAM, IPPROTO_ICMPV6, AF_INET6);
  try {
    handle.SetOption(IPPROTO_IPV6, IPV6_RECVERR, 1);
  } catch (...) {
    handle.Close();
    throw;
  }
  setsockopt(handle.Handle(), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
  return TIcmpSocketKind::Dgram;
}

}  // namespace

const char* IcmpSocketKindName(TIcmpSocketKind kind) {
  switch (kind) {
    case TIcmpSocketKind::Raw:
      return "raw";
    case TIcmpSocketKind::Dgram:
      return "dgram";
    case TIcmpSocketKind::None:
      break;
  }
  return "none";
}

TIcmpSocketKind OpenIcmpSocket(TIdSocketHandle& handle, int protocol, int family) {
  if (family == AF_INET6) return OpenIcmp6Socket(handle);
  try {
    handle.Allocate(SOCK_RAW, protocol);
    return TIcmpSocketKind::Raw;
  } catch (const EIdInvalidSocket&) {
    if (protocol != IPPROTO_ICMP) throw;
  }
  handle.Allocate(SOCK_DGRAM, IPPROTO_ICMP);
  // Without IP_RECVERR the kernel keeps routers' time-exceeded and unreachable messages to itself:
  // such a socket would see no router at all, so none is kept open.
  try {
    handle.SetOption(IPPROTO_IP, IP_RECVERR, 1);
  } catch (...) {
    handle.Close();
    throw;
  }
  // Older kernels may refuse the time-to-live of received datagrams; replies then show 0.
  const int on = 1;
  setsockopt(handle.Handle(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  return TIcmpSocketKind::Dgram;
}

TIcmpSocketKind AvailableIcmpSocketKind(int family) {
  TIdSocketHandle handle;
  try {
    return OpenIcmpSocket(handle, IPPROTO_ICMP, family);
  } catch (const EIdException&) {
    return TIcmpSocketKind::None;
  }
}

std::string IcmpPermissionAdvice() {
  std::string program = ModuleFileName();
  if (program.empty()) program = "PROGRAM";
  return "This program may not open ICMP sockets: run it as root, give it the capability with \"sudo setcap "
         "cap_net_raw+ep " +
         program +
         "\", or allow your group ICMP datagram sockets with \"sudo sysctl -w "
         "net.ipv4.ping_group_range='0 2147483647'\".";
}

ssize_t ReceiveIcmpDatagram(TIdSocketHandle& handle, TIcmpSocketKind kind, uint8_t* buffer, size_t size) {
  int fd = handle.Handle();
  if (handle.Family() == AF_INET6) {
    ssize_t length = kind == TIcmpSocketKind::Dgram ? ReceiveQueuedError6(fd, buffer, size) : -1;
    if (length < 0) length = ReceiveMessage6(fd, buffer, size);
    if (length >= 0) return length;
    if (errno == EBADF || errno == ENOTSOCK || errno == EFAULT) return -1;
    return 0;
  }
  if (kind != TIcmpSocketKind::Dgram) {
    ssize_t length = recv(fd, buffer, size, MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return length;
  }
  // Queued errors first: while one is pending, an ordinary read only reports its errno.
  ssize_t length = ReceiveQueuedError(fd, buffer, size);
  if (length >= 0) return length;
  length = ReceiveEchoReply(fd, buffer, size);
  if (length >= 0) return length;
  // The errno of a router's message raced in after the queue was read: the message itself
  // waits in the queue and wakes the next wait.
  if (errno == EBADF || errno == ENOTSOCK || errno == EFAULT) return -1;
  return 0;
}

size_t DatagramFromEcho(in_addr source, uint8_t ttl, const uint8_t* icmp, size_t icmpLength, uint8_t* buffer,
                        size_t size) {
  uint8_t header[kIpHeaderSize];
  WriteIpHeader(header, kIpHeaderSize + icmpLength, ttl, source, in_addr{0});
  size_t end = Append(buffer, size, 0, header, sizeof header);
  return Append(buffer, size, end, icmp, icmpLength);
}

size_t DatagramFromError(in_addr offender, uint8_t ttl, uint8_t type, uint8_t code, in_addr target,
                         const uint8_t* quoted, size_t quotedLength, uint8_t* buffer, size_t size) {
  constexpr size_t kErrorHeaderSize = 8;
  uint8_t outer[kIpHeaderSize];
  WriteIpHeader(outer, 2 * kIpHeaderSize + kErrorHeaderSize + quotedLength, ttl, offender, in_addr{0});
  const uint8_t error[kErrorHeaderSize] = {type, code, 0, 0, 0, 0, 0, 0};
  uint8_t inner[kIpHeaderSize];
  // The kernel does not hand out the quoted header; only its length matters to the decoder.
  WriteIpHeader(inner, kIpHeaderSize + quotedLength, 0, in_addr{0}, target);
  size_t end = Append(buffer, size, 0, outer, sizeof outer);
  end = Append(buffer, size, end, error, sizeof error);
  end = Append(buffer, size, end, inner, sizeof inner);
  return Append(buffer, size, end, quoted, quotedLength);
}

size_t DatagramFromEcho6(const in6_addr& source, uint8_t hopLimit, const uint8_t* icmp, size_t icmpLength,
                         uint8_t* buffer, size_t size) {
  uint8_t header[kIp6HeaderSize];
  WriteIp6Header(header, icmpLength, hopLimit, source, in6_addr{});
  size_t end = Append(buffer, size, 0, header, sizeof header);
  return Append(buffer, size, end, icmp, icmpLength);
}

size_t DatagramFromError6(const in6_addr& offender, uint8_t hopLimit, uint8_t type, uint8_t code,
                          const in6_addr& target, const uint8_t* quoted, size_t quotedLength, uint8_t* buffer,
                          size_t size) {
  constexpr size_t kErrorHeaderSize = 8;
  uint8_t outer[kIp6HeaderSize];
  WriteIp6Header(outer, kErrorHeaderSize + kIp6HeaderSize + quotedLength, hopLimit, offender, in6_addr{});
  const uint8_t error[kErrorHeaderSize] = {type, code, 0, 0, 0, 0, 0, 0};
  uint8_t inner[kIp6HeaderSize];
  WriteIp6Header(inner, quotedLength, 0, in6_addr{}, target);
  size_t end = Append(buffer, size, 0, outer, sizeof outer);
  end = Append(buffer, size, end, error, sizeof error);
  end = Append(buffer, size, end, inner, sizeof inner);
  return Append(buffer, size, end, quoted, quotedLength);
}
