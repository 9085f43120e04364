// The ICMPv6 echo client's bytes: the request, the datagrams it accepts or skips, the datagrams
// rebuilt from an unprivileged ICMPv6 socket, and one exchange over ::1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/icmp_client.h"
#include "net/icmp_socket.h"
#include "tests/support/private_network.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

in6_addr Address(const char* text) {
  in6_addr address{};
  inet_pton(AF_INET6, text, &address);
  return address;
}

// A 40-byte IPv6 header from `source` with hop limit `hopLimit`, next header ICMPv6.
Bytes Ip6Header(const char* source, uint8_t hopLimit, const char* destination = "2001:2::1") {
  // Byte 0 holds version 6 in its high nibble, byte 6 the next header (58, ICMPv6), byte 7 the hop
  // limit, and bytes 8–23 and 24–39 the source and destination; the payload length stays zero.
  Bytes header(40, 0);
  header[0] = 0x60;
  header[6] = 58;
  header[7] = hopLimit;
  const in6_addr from = Address(source);
  const in6_addr to = Address(destination);
  std::memcpy(header.data() + 8, &from, 16);
  std::memcpy(header.data() + 24, &to, 16);
  return header;
}

Bytes Request(uint16_t sequence, uint16_t identifier = 0x1234) {
  // Payload "AA" with tick 0, the same fields the IPv4 builder takes.
  auto request = icmp::BuildEchoRequest6("AA", identifier, sequence, 0);
  return Bytes(request.begin(), request.end());
}

Bytes Echo(uint8_t type, uint16_t sequence, const char* from = "2001:2:0:3::2", uint16_t identifier = 0x1234) {
  Bytes icmp = Request(sequence, identifier);
  // Only the type byte changes, so the reply carries the request's identifier, sequence and
  // payload; its hop limit 61 differs from the 64 of the error datagrams.
  icmp[0] = type;
  return Concat({Ip6Header(from, 61), icmp});
}

// An ICMPv6 error of `type`/`code` from `from`, quoting our request (cut to `quoted` bytes).
Bytes Error(uint8_t type, uint8_t code, uint16_t sequence, const char* from = "2001:2::2",
            uint16_t identifier = 0x1234, size_t quoted = 52) {
  Bytes request = Request(sequence, identifier);
  // The default of 52 keeps the whole request (8-byte header, 12 zero bytes, 32 of payload); 8
  // keeps just the ICMPv6 header, whose last four bytes are identifier and sequence.
  request.resize(std::min(quoted, request.size()));
  // Outer header from the router with hop limit 64, an 8-byte error header with zero checksum and
  // unused word, the quoted header of our request with hop limit 1, then the cut request.
  return Concat({Ip6Header(from, 64), Bytes{type, code, 0, 0, 0, 0, 0, 0}, Ip6Header("2001:2::1", 1, "2001:2:0:9::2"),
                 request});
}

struct Decoded {
  // replyData starts as "untouched" so a test can see whether the decoder wrote the echo data.
  bool accepted = false;
  TReplyStatus status;
  std::string replyData = "untouched";
};

Decoded Decode(const Bytes& datagram, uint16_t sequence, std::optional<uint16_t> identifier = std::nullopt) {
  Decoded result;
  result.status.Status = icTimeout;  // a skipped message of a foreign type leaves it so
  result.accepted = icmp::DecodeDatagram6(datagram.data(), datagram.size(), sequence, result.status,
                                          result.replyData, identifier);
  return result;
}

TEST(Icmp6Request, TypeIsEchoRequestChecksumIsLeftToTheKernelFieldsAsOnIPv4) {
  // Type 128 (echo request), code 0, a zero checksum, identifier 0x1234 and sequence 5 each least
  // significant byte first, 12 zero bytes holding the zero tick, then "AA" padded with 30 'E'
  // bytes to 32.
  const Bytes expected = Concat({{128, 0, 0, 0, 0x34, 0x12, 0x05, 0x00}, Bytes(12, 0), {0x41, 0x41}, Bytes(30, 0x45)});
  EXPECT_EQ(Request(5), expected);
}

TEST(Icmp6Decode, AcceptedMessagesFillTheReplyRecord) {
  struct Case {
    const char* what;
    Bytes datagram;
    TIcmpReplyKind kind;
    uint8_t type;
    const char* from;
    uint8_t hopLimit;
  };
  // Type 128 from loopback counts as a reply because our own request is seen there; every error
  // kind is classed by its type, whatever its code.
  const Case cases[] = {
      {"echo reply", Echo(129, 5), icEchoReply, 129, "2001:2:0:3::2", 61},
      {"echo request, our own on loopback", Echo(128, 5, "::1"), icEchoReply, 128, "::1", 61},
      {"time exceeded in transit", Error(3, 0, 5), icTtlExpired, 3, "2001:2::2", 64},
      {"time exceeded in reassembly", Error(3, 1, 5), icTtlExpired, 3, "2001:2::2", 64},
      {"no route", Error(1, 0, 5), icUnreachable, 1, "2001:2::2", 64},
      {"administratively prohibited", Error(1, 1, 5), icUnreachable, 1, "2001:2::2", 64},
      {"address unreachable", Error(1, 3, 5), icUnreachable, 1, "2001:2::2", 64},
      {"port unreachable", Error(1, 4, 5), icUnreachable, 1, "2001:2::2", 64},
      {"reject route", Error(1, 6, 5), icUnreachable, 1, "2001:2::2", 64},
      {"quote cut right after the sequence", Error(3, 0, 5, "2001:2::2", 0x1234, 8), icTtlExpired, 3, "2001:2::2",
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case asks for sequence 5 and identifier 0x1234, the values the builders use.
    Decoded d = Decode(c.datagram, 5, 0x1234);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.status.Status, c.kind);
    EXPECT_EQ(d.status.IcmpType, c.type);
    EXPECT_EQ(d.status.FromAddress, c.from);
    EXPECT_EQ(d.status.ReplyTtl, c.hopLimit);
    EXPECT_EQ(d.status.SequenceNumber, 5);
    // ReplyLength is the whole datagram, its 40-byte IPv6 header included.
    EXPECT_EQ(d.status.ReplyLength, static_cast<int32_t>(c.datagram.size()));
  }
  Decoded echo = Decode(Echo(129, 5), 5);
  EXPECT_EQ(echo.replyData, "AA" + std::string(30, 'E'));
}

TEST(Icmp6Decode, MessagesAboutOtherExchangesAreSkipped) {
  // Cut to 7 bytes the quote loses the sequence's second byte and cut to 4 it loses the
  // identifier; packet too big quotes sequence 9, not ours; the neighbour discovery messages quote
  // nothing.
  const std::pair<const char*, Bytes> cases[] = {
      {"another sequence", Echo(129, 6)},
      {"another client's reply", Echo(129, 5, "2001:2:0:3::2", 0x4321)},
      {"another client's time exceeded", Error(3, 0, 5, "2001:2::2", 0x4321)},
      {"quote cut before the sequence", Error(3, 0, 5, "2001:2::2", 0x1234, 7)},
      {"quote cut before the identifier", Error(1, 0, 5, "2001:2::2", 0x1234, 4)},
      {"no quote at all", Error(3, 0, 5, "2001:2::2", 0x1234, 0)},
      {"packet too big about another request", Error(2, 0, 9)},
      {"neighbour solicitation", Concat({Ip6Header("fe80::1", 255), {135}, Bytes(23, 0)})},
      {"router advertisement", Concat({Ip6Header("fe80::1", 255), {134}, Bytes(15, 0)})},
  };
  for (const auto& [what, datagram] : cases) {
    SCOPED_TRACE(what);
    Decoded d = Decode(datagram, 5, 0x1234);
    EXPECT_FALSE(d.accepted);
    // A skipped message leaves the record unfilled: no address, no length and no error kind.
    EXPECT_NE(d.status.Status, icError);
    EXPECT_TRUE(d.status.FromAddress.empty());
    EXPECT_EQ(d.status.ReplyLength, 0);
  }
  // A datagram socket's kernel has matched the identifier already: none is asked for.
  EXPECT_TRUE(Decode(Echo(129, 5, "2001:2:0:3::2", 0x4321), 5).accepted);
}

TEST(Icmp6Decode, ShortDatagramsAndForeignTypesAboutUsRaiseTheSpecifiedErrors) {
  // One byte and a bare header are too short; 40 + 7 bytes lack a whole 8-byte ICMPv6 header;
  // packet too big (2) and parameter problem (4) quoting our own sequence 5 raise, unlike packet
  // too big about sequence 9, which is skipped.
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes(1, 0x60), "Not enough bytes received"},
      {Ip6Header("2001:2::2", 64), "Not enough bytes received"},
      {Concat({Ip6Header("2001:2::2", 64), Bytes(7, 129)}), "Not enough bytes received"},
      {Error(2, 0, 5), "Non-echo type response received"},
      {Error(4, 0, 5), "Non-echo type response received"},
  };
  for (const auto& [datagram, message] : cases) {
    TReplyStatus status;
    std::string data;
    try {
      icmp::DecodeDatagram6(datagram.data(), datagram.size(), 5, status, data, 0x1234);
      // Reached only when the decoder returned instead of throwing.
      ADD_FAILURE() << "no exception for " << message << ", " << datagram.size() << " bytes";
    } catch (const EIdIcmpException& e) {
      EXPECT_STREQ(e.what(), message);
      // The record is marked icError before the exception leaves the decoder.
      EXPECT_EQ(status.Status, icError);
    }
  }
}

TEST(Icmp6Decode, NothingArrivedIsATimeOutFromTheUnspecifiedAddress) {
  // An empty datagram stands for nothing arriving: accepted as a timeout from the unspecified
  // address "::", with the asked sequence and no length.
  Decoded d = Decode({}, 77);
  EXPECT_TRUE(d.accepted);
  EXPECT_EQ(d.status.Status, icTimeout);
  EXPECT_EQ(d.status.FromAddress, "::");
  EXPECT_EQ(d.status.SequenceNumber, 77);
  EXPECT_EQ(d.status.ReplyLength, 0);
}

// What an unprivileged socket reads is rebuilt into the datagram a raw socket would show.
TEST(Icmp6Datagram, EchoAndQueuedErrorsAreRebuiltForTheOneDecoder) {
  uint8_t buffer[1024];
  const Bytes echo = Request(8);
  Bytes reply = echo;
  reply[0] = 129;
  // The rebuilt echo is the 52-byte reply behind a 40-byte IPv6 header carrying the sender and hop
  // limit 60.
  size_t length = DatagramFromEcho6(Address("2001:2:0:3::2"), 60, reply.data(), reply.size(), buffer, sizeof buffer);
  EXPECT_EQ(length, 40 + reply.size());
  EXPECT_EQ(buffer[0] >> 4, 6);
  // Bytes 4–5 hold the payload length, most significant byte first, so they equal the size of the
  // ICMPv6 part alone.
  EXPECT_EQ((buffer[4] << 8 | buffer[5]), static_cast<int>(reply.size()));
  TReplyStatus status;
  std::string data;
  // No identifier is passed, as for a datagram socket.
  ASSERT_TRUE(icmp::DecodeDatagram6(buffer, length, 8, status, data));
  EXPECT_EQ(status.FromAddress, "2001:2:0:3::2");
  EXPECT_EQ(status.ReplyTtl, 60);

  length = DatagramFromError6(Address("2001:2::2"), 63, 3, 0, Address("2001:2:0:9::2"), echo.data(), echo.size(),
                              buffer, sizeof buffer);
  // 40 + 8 + 40 + 52 = 140: the outer header, the error header, the rebuilt quoted header
  // addressed to the target, then the request.
  EXPECT_EQ(length, 40 + 8 + 40 + echo.size());
  ASSERT_TRUE(icmp::DecodeDatagram6(buffer, length, 8, status, data));
  EXPECT_EQ(status.Status, icTtlExpired);
  EXPECT_EQ(status.FromAddress, "2001:2::2");
  EXPECT_EQ(status.ReplyTtl, 63);

  // A buffer too small keeps what fits, and the decoder then refuses rather than reads past it.
  length = DatagramFromError6(Address("2001:2::2"), 63, 1, 0, Address("2001:2:0:9::2"), echo.data(), echo.size(),
                              buffer, 44);
  // 44 bytes hold the outer header and half the error header, so the decoder finds too few bytes
  // and throws.
  EXPECT_EQ(length, 44u);
  EXPECT_THROW(icmp::DecodeDatagram6(buffer, length, 8, status, data), EIdIcmpException);
}


TEST(Icmp6Loopback, AnExchangeOverLoopbackIsAnEchoReplyFromIt) {
  // Root is needed to enter a private network namespace; the work runs on a thread of its own,
  // joined before the test ends, so a failed ASSERT there only leaves the lambda.
  if (geteuid() != 0) GTEST_SKIP() << "needs a network namespace of its own";
  std::thread([] {
    ASSERT_TRUE(EnterPrivateNetwork());
    ASSERT_NE(AvailableIcmpSocketKind(AF_INET6), TIcmpSocketKind::None) << IcmpPermissionAdvice();
    TIdIcmpClient client;
    client.SetTtl(9);  // before any target: an IPv4 socket, replaced once the target is IPv6
    client.Host = "::1";
    client.ReceiveTimeout = 2000;
    client.SendEcho("AA", 40);
    EXPECT_EQ(client.ReplyStatus().Status, icEchoReply);
    EXPECT_EQ(client.ReplyStatus().FromAddress, "::1");
    EXPECT_EQ(client.ReplyStatus().SequenceNumber, 40);
    // 40 + 52: the loopback answer is the 52-byte request behind a 40-byte IPv6 header.
    EXPECT_EQ(client.ReplyStatus().ReplyLength, 40 + 52);
    EXPECT_EQ(client.ReplyData().substr(0, 2), "AA");
    EXPECT_EQ(client.Binding().Family(), AF_INET6);

    const uint16_t sequences[] = {100, 200, 300};
    // Several sequences go out in one call; afterwards the record is an echo reply from loopback.
    client.SendEchoes("AA", sequences);
    EXPECT_EQ(client.ReplyStatus().Status, icEchoReply);
    EXPECT_EQ(client.ReplyStatus().FromAddress, "::1");
  }).join();
}

}  // namespace
