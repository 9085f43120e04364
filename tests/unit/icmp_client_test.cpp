// The ICMP echo client's bytes: the request it builds, the datagrams it accepts or skips, and the
// datagrams rebuilt from an unprivileged datagram socket. The exchange itself runs on loopback.

#include "net/icmp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/exceptions.h"
#include "net/icmp_socket.h"
#include "tests/support/private_network.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An IPv4 header of `headerLength` bytes (options zero) from `source` with time-to-live `ttl`.
Bytes IpHeader(size_t headerLength, const char* source, uint8_t ttl) {
  // Byte 0 packs version 4 and the header length in 32-bit words (20 gives 0x45, 28 gives 0x47),
  // byte 8 is the time-to-live, byte 9 the protocol 1 (ICMP), bytes 12–15 the source; checksum and
  // destination stay zero, and headerLength must be a multiple of 4 from 20 to 60 to fit that
  // nibble.
  Bytes header(headerLength, 0);
  header[0] = static_cast<uint8_t>(0x40 | headerLength / 4);
  header[8] = ttl;
  header[9] = 1;
  in_addr address{};
  inet_pton(AF_INET, source, &address);
  std::memcpy(header.data() + 12, &address, 4);
  return header;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Request(uint16_t sequence) {
  // Identifier 0x1234 and tick 0 throughout, so requests differ only in their sequence.
  auto request = icmp::BuildEchoRequest("AA", 0x1234, sequence, 0);
  return Bytes(request.begin(), request.end());
}

// An echo reply (type 0) or request (type 8) carrying our request's bytes.
Bytes Echo(uint8_t type, uint16_t sequence, const char* from = "198.18.3.2", size_t headerLength = 20) {
  Bytes icmp = Request(sequence);
  // Only the type byte is rewritten; the outer TTL of 61 differs from the 64 of the error
  // datagrams, so each case shows which header it came from.
  icmp[0] = type;
  return Concat({IpHeader(headerLength, from, 61), icmp});
}

// An error message (type 3 or 11) quoting our request behind a quoted header of `quotedLength`.
Bytes Error(uint8_t type, uint16_t sequence, const char* from = "198.18.0.2", size_t headerLength = 20,
            size_t quotedLength = 20) {
  // With the defaults the datagram is 20 + 8 + 20 + 52 = 100 bytes: the outer header with TTL 64,
  // the 8-byte error header, the quoted header with TTL 1, and the whole request.
  return Concat({IpHeader(headerLength, from, 64), Bytes{type, 0, 0, 0, 0, 0, 0, 0},
                 IpHeader(quotedLength, "198.18.0.1", 1), Request(sequence)});
}

struct Decoded {
  bool accepted = false;
  TReplyStatus status;
  std::string replyData = "untouched";
};

Decoded Decode(const Bytes& datagram, uint16_t sequence) {
  Decoded result;
  result.accepted =
      icmp::DecodeDatagram(datagram.data(), datagram.size(), sequence, result.status, result.replyData);
  return result;
}

// Returns the exception text for a datagram decoded against sequence 5, or "no exception" when the
// decoder returns normally; on a throw it also checks that the record was marked icError first.
std::string DecodeFailure(const Bytes& datagram) {
  TReplyStatus status;
  std::string data;
  try {
    icmp::DecodeDatagram(datagram.data(), datagram.size(), 5, status, data);
  } catch (const EIdIcmpException& e) {
    EXPECT_EQ(status.Status, icError);
    return e.what();
  }
  return "no exception";
}

TEST(IcmpRequest, PayloadAaSequence5Identifier1234TickZero) {
  // Type 8, code 0, the checksum bytes, identifier 0x1234 and sequence 5 least significant byte
  // first, the zero tick, 8 further zero bytes, then "AA" padded with 30 'E' bytes to 32.
  const Bytes expected = Concat({{0x08, 0x00, 0x6E, 0x9D, 0x34, 0x12, 0x05, 0x00},
                                 Bytes(4, 0x00),
                                 Bytes(8, 0x00),
                                 {0x41, 0x41},
                                 Bytes(30, 0x45)});
  const Bytes request = Request(5);
  EXPECT_EQ(request, expected);
  // A correct checksum makes the checksum over the whole message, its own field included, come out
  // zero.
  EXPECT_EQ(icmp::InternetChecksum(request.data(), request.size()), 0);
}

TEST(IcmpRequest, FieldsAreLeastSignificantByteFirstAndPayloadIsCutTo32) {
  const std::string longPayload(40, 'x');
  // A 40-byte payload against the 32-byte payload field.
  auto request = icmp::BuildEchoRequest(longPayload, 0xBEEF, 0x0102, 0xA1B2C3D4);
  EXPECT_EQ(request[4], 0xEF);
  EXPECT_EQ(request[5], 0xBE);
  EXPECT_EQ(request[6], 0x02);
  EXPECT_EQ(request[7], 0x01);
  // The tick fills bytes 8–11, also least significant byte first.
  EXPECT_EQ(Bytes(request.begin() + 8, request.begin() + 12), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
  // The payload starts at byte 20, after the 8-byte header, the 4-byte tick and 8 zero bytes, and
  // keeps only its first 32 bytes.
  EXPECT_EQ(std::string(request.begin() + 20, request.end()), std::string(32, 'x'));
  EXPECT_EQ(icmp::InternetChecksum(request.data(), request.size()), 0);

  auto empty = icmp::BuildEchoRequest("", 1, 1, 1);
  // An empty payload becomes 32 bytes of 'E' padding.
  EXPECT_EQ(std::string(empty.begin() + 20, empty.end()), std::string(32, 'E'));
}

TEST(IcmpRequest, ChecksumMatchesTheRfc1071Example) {
  // RFC 1071, section 3: the sum of these bytes is ddf2, so the checksum is 220d on the wire.
  const Bytes data = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  const uint16_t checksum = icmp::InternetChecksum(data.data(), data.size());
  uint8_t wire[2];
  // Copying the result out byte by byte shows it in memory order, which is the order it goes on
  // the wire, whatever the host's byte order.
  std::memcpy(wire, &checksum, 2);
  EXPECT_EQ(wire[0], 0x22);
  EXPECT_EQ(wire[1], 0x0D);
  // An odd length counts the last byte as the high-order half of a word padded with zero.
  const Bytes odd = {0x00, 0x01, 0xF2};
  const uint16_t oddChecksum = icmp::InternetChecksum(odd.data(), odd.size());
  std::memcpy(wire, &oddChecksum, 2);
  // 0x0001 + 0xF200 sums to 0xF201, whose complement 0x0DFE goes out as 0x0D then 0xFE, the
  // complements of 0xF2 and 0x01.
  EXPECT_EQ(wire[0], static_cast<uint8_t>(~0xF2));
  EXPECT_EQ(wire[1], static_cast<uint8_t>(~0x01));
}

TEST(IcmpDecode, NothingArrivedIsATimeOutWithTheOwnSequence) {
  // Nothing to decode: every field keeps its empty value except the all-zero source address and
  // the asked sequence, and the data is not written.
  Decoded d = Decode({}, 77);
  EXPECT_TRUE(d.accepted);
  EXPECT_EQ(d.status.Status, icTimeout);
  EXPECT_EQ(d.status.FromAddress, "0.0.0.0");
  EXPECT_EQ(d.status.ReplyLength, 0);
  EXPECT_EQ(d.status.IcmpType, 0);
  EXPECT_EQ(d.status.SequenceNumber, 77);
  EXPECT_EQ(d.status.ReplyTtl, 0);
  EXPECT_EQ(d.replyData, "untouched");
}

TEST(IcmpDecode, MalformedAndForeignTypesRaise) {
  const Bytes reply = Echo(0, 5);
  struct Case {
    const char* name;
    Bytes datagram;
    const char* message;
  };
  // 27 bytes leave 7 behind the 20-byte header, one short of the 8-byte ICMP header; the second
  // case claims 60 header bytes with only 4 after them; 0x45 alone claims 20; redirect, source
  // quench and parameter problem quoting sequence 5 are foreign types about our own request.
  const Case cases[] = {
      {"27 bytes behind a 20-byte header", Bytes(reply.begin(), reply.begin() + 27),
       "Not enough bytes received"},
      {"a header longer than the datagram", Concat({IpHeader(60, "1.2.3.4", 1), Bytes(4, 0)}),
       "Not enough bytes received"},
      {"one byte", Bytes{0x45}, "Not enough bytes received"},
      {"redirect about our request", Error(5, 5), "Non-echo type response received"},
      {"source quench about our request", Error(4, 5), "Non-echo type response received"},
      {"parameter problem about our request", Error(12, 5), "Non-echo type response received"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFailure(c.datagram), c.message) << c.name;
}

TEST(IcmpDecode, AcceptedMessagesFillTheRecord) {
  struct Case {
    const char* name;
    Bytes datagram;
    TIcmpReplyKind status;
    uint8_t type;
    const char* from;
    uint8_t ttl;
  };
  // A type 8 from loopback counts as an echo reply, since our own request is seen there; the 28-
  // and 24-byte outer headers check that the ICMP part is found through the header length field.
  const Case cases[] = {
      {"echo reply", Echo(0, 5), icEchoReply, 0, "198.18.3.2", 61},
      {"echo request, as our own on loopback", Echo(8, 5, "127.0.0.1"), icEchoReply, 8, "127.0.0.1", 61},
      {"time exceeded", Error(11, 5), icTtlExpired, 11, "198.18.0.2", 64},
      {"unreachable", Error(3, 5, "198.18.2.2"), icUnreachable, 3, "198.18.2.2", 64},
      {"echo reply behind IP options", Echo(0, 5, "10.0.0.1", 28), icEchoReply, 0, "10.0.0.1", 61},
      {"time exceeded behind IP options", Error(11, 5, "10.0.0.2", 24), icTtlExpired, 11, "10.0.0.2", 64},
      // The quoted request's own header length counts, not the outer one's.
      {"quote with IP options", Error(11, 5, "10.0.0.3", 20, 32), icTtlExpired, 11, "10.0.0.3", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.datagram, 5);
    EXPECT_TRUE(d.accepted);
    EXPECT_EQ(d.status.Status, c.status);
    EXPECT_EQ(d.status.IcmpType, c.type);
    EXPECT_EQ(d.status.FromAddress, c.from);
    EXPECT_EQ(d.status.ReplyTtl, c.ttl);
    EXPECT_EQ(d.status.SequenceNumber, 5);
    // ReplyLength counts the whole datagram, IP header included, such as 100 for the default
    // error.
    EXPECT_EQ(d.status.ReplyLength, static_cast<int32_t>(c.datagram.size()));
  }
}

TEST(IcmpDecode, EchoDataIsThePayloadUpToTheDatagramsEnd) {
  // The echo data is the payload from byte 20 of the ICMP part to the datagram's end.
  Decoded d = Decode(Echo(0, 5), 5);
  EXPECT_EQ(d.replyData, "AA" + std::string(30, 'E'));

  // 28 bytes are decoded: the sequence is there, the payload is not.
  const Bytes reply = Echo(0, 5);
  // 28 bytes are the 20-byte header and the 8-byte ICMP header: the sequence is readable but there
  // is no payload, so the data becomes empty rather than staying untouched.
  Decoded shortReply = Decode(Bytes(reply.begin(), reply.begin() + 28), 5);
  EXPECT_TRUE(shortReply.accepted);
  EXPECT_EQ(shortReply.status.ReplyLength, 28);
  EXPECT_EQ(shortReply.replyData, "");
}

TEST(IcmpDecode, OthersMessagesAreSkippedButLeaveTheirKind) {
  // Another client's time-exceeded: skipped, the wait goes on with the kind already set.
  Decoded foreignError = Decode(Error(11, 6), 5);
  EXPECT_FALSE(foreignError.accepted);
  EXPECT_EQ(foreignError.status.Status, icTtlExpired);
  EXPECT_EQ(foreignError.status.FromAddress, "");
  EXPECT_EQ(foreignError.status.ReplyLength, 0);
  EXPECT_EQ(foreignError.replyData, "untouched");

  // Another client's echo reply replaces the echo data all the same.
  Bytes foreignEcho = Echo(0, 6);
  // Offset 40 is the first payload byte: 20 bytes of IP header plus the 20 of ICMP header, tick
  // and zeros.
  foreignEcho[40] = 'Z';
  Decoded echo = Decode(foreignEcho, 5);
  EXPECT_FALSE(echo.accepted);
  EXPECT_EQ(echo.status.Status, icEchoReply);
  EXPECT_EQ(echo.replyData, "ZA" + std::string(30, 'E'));
  EXPECT_EQ(echo.status.FromAddress, "");

  // A quote cut off before its sequence number cannot be shown to be ours, even for sequence 0.
  const Bytes error = Error(11, 0);
  // 28 bytes hold only the outer header and the error header; asking for sequence 0 shows that
  // missing bytes are not read as a zero that would match.
  Decoded cut = Decode(Bytes(error.begin(), error.begin() + 28), 0);
  EXPECT_FALSE(cut.accepted);
  EXPECT_EQ(cut.status.Status, icTtlExpired);
}

TEST(IcmpDecode, ForeignTypesAboutAnythingElseAreSkippedWithoutAKind) {
  // A raw socket sees every ICMP message of the machine; only those about our own request end the
  // exchange (MalformedAndForeignTypesRaise).
  struct Case {
    const char* what;
    Bytes datagram;
    std::optional<uint16_t> identifier;
  };
  // A redirect's 8-byte header carries a gateway address in its last four bytes, and nothing
  // follows here.
  const Bytes bareRedirect = Concat({IpHeader(20, "198.18.0.2", 64), Bytes{5, 1, 0, 0, 198, 18, 0, 9}});
  // Cut to 48 bytes this redirect keeps its 20-byte outer header, its 8-byte error header and the
  // quoted 20-byte IP header, but no byte of the request.
  const Bytes redirect = Error(5, 5);
  // The quotes hold identifier 0x1234, so 0x4321 and 0x0000 make those messages foreign even
  // though sequence 5 matches.
  const Case cases[] = {
      {"redirect about another sequence", Error(5, 6), std::nullopt},
      {"parameter problem about another identifier", Error(12, 5), 0x4321},
      {"source quench about another identifier", Error(4, 5), 0x0000},
      {"redirect without a quote", bareRedirect, std::nullopt},
      {"redirect quoting only an IP header", Bytes(redirect.begin(), redirect.begin() + 48), std::nullopt},
      {"timestamp reply", Concat({IpHeader(20, "198.18.0.2", 64), Bytes{14}, Bytes(19, 0)}), std::nullopt},
      {"address mask request", Concat({IpHeader(20, "198.18.0.2", 64), Bytes{17}, Bytes(11, 0)}), std::nullopt},
      {"router advertisement", Concat({IpHeader(20, "198.18.0.2", 64), Bytes{9}, Bytes(15, 0)}), 0x1234},
      {"unassigned type 42", Concat({IpHeader(20, "198.18.0.2", 64), Bytes{42}, Bytes(7, 0)}), 0x1234},
  };
  for (const Case& c : cases) {
    TReplyStatus status;
    status.Status = icTtlExpired;  // as an earlier skipped message left it
    std::string data = "untouched";
    // Each case returns false and leaves the status, the address and the data as they were.
    EXPECT_FALSE(icmp::DecodeDatagram(c.datagram.data(), c.datagram.size(), 5, status, data, c.identifier)) << c.what;
    EXPECT_EQ(status.Status, icTtlExpired) << c.what;
    EXPECT_EQ(status.FromAddress, "") << c.what;
    EXPECT_EQ(data, "untouched") << c.what;
  }
}

TEST(IcmpDecode, ARawSocketKeepsOnlyItsOwnIdentifier) {
  // Requests are built with identifier 0x1234; the same sequence under another identifier is
  // another process's (or another trace's) exchange.
  struct Case {
    const char* what;
    Bytes datagram;
    std::optional<uint16_t> identifier;
    bool accepted;
  };
  // 0x3412 is 0x1234 with its bytes swapped, so it catches an identifier compared in the wrong
  // byte order.
  const Case cases[] = {
      {"own echo reply", Echo(0, 5), 0x1234, true},
      {"own time-exceeded", Error(11, 5), 0x1234, true},
      {"own unreachable", Error(3, 5), 0x1234, true},
      {"foreign echo reply", Echo(0, 5), 0x1235, false},
      {"foreign time-exceeded", Error(11, 5), 0x3412, false},
      {"foreign unreachable", Error(3, 5), 0x0000, false},
      {"any identifier (datagram socket)", Error(11, 5), std::nullopt, true},
  };
  for (const Case& c : cases) {
    TReplyStatus status;
    std::string data;
    EXPECT_EQ(icmp::DecodeDatagram(c.datagram.data(), c.datagram.size(), 5, status, data, c.identifier), c.accepted)
        << c.what;
    // The address is filled exactly when the message is accepted.
    EXPECT_EQ(status.FromAddress.empty(), !c.accepted) << c.what;
  }
}

TEST(IcmpClient, EveryClientOfAProcessHasItsOwnIdentifier) {
  // Each client is built and destroyed in turn, and 1000 of them must still give 1000 distinct
  // identifiers.
  std::set<uint16_t> seen;
  for (int i = 0; i < 1000; ++i) {
    TIdIcmpClient client;
    EXPECT_TRUE(seen.insert(client.Identifier).second) << "client " << i;
  }
}

TEST(IcmpDatagramSocket, RebuiltDatagramsDecodeLikeRawOnes) {
  in_addr router{}, target{};
  inet_pton(AF_INET, "198.18.1.2", &router);
  inet_pton(AF_INET, "198.18.3.2", &target);
  uint8_t buffer[icmp::kReceiveBufferSize];

  const Bytes request = Request(9);
  size_t length =
      DatagramFromError(router, 63, 11, 0, target, request.data(), request.size(), buffer, sizeof buffer);
  EXPECT_EQ(length, 100u);  // what a raw socket receives: 20 + 8 + the quoted 20 + 52
  Decoded error = Decode(Bytes(buffer, buffer + length), 9);
  EXPECT_TRUE(error.accepted);
  EXPECT_EQ(error.status.Status, icTtlExpired);
  EXPECT_EQ(error.status.FromAddress, "198.18.1.2");
  EXPECT_EQ(error.status.ReplyTtl, 63);
  EXPECT_EQ(error.status.ReplyLength, 100);

  Bytes reply = request;
  reply[0] = 0;
  length = DatagramFromEcho(target, 60, reply.data(), reply.size(), buffer, sizeof buffer);
  // 72 = the 20-byte header plus the 52-byte reply.
  EXPECT_EQ(length, 72u);
  Decoded echo = Decode(Bytes(buffer, buffer + length), 9);
  EXPECT_TRUE(echo.accepted);
  EXPECT_EQ(echo.status.Status, icEchoReply);
  EXPECT_EQ(echo.status.FromAddress, "198.18.3.2");
  EXPECT_EQ(echo.status.ReplyTtl, 60);
  EXPECT_EQ(echo.replyData, "AA" + std::string(30, 'E'));

  // Never more than the buffer holds.
  uint8_t small[30];
  // The 30-byte buffer receives the first 30 of the 100 bytes, and that count is returned.
  EXPECT_EQ(DatagramFromError(router, 1, 3, 1, target, request.data(), request.size(), small, sizeof small),
            30u);
}

TEST(IcmpNames, KindsAndSocketsReadAsTheirNames) {
  EXPECT_STREQ(IcmpReplyKindName(icEchoReply), "icEchoReply");
  EXPECT_STREQ(IcmpReplyKindName(icError), "icError");
  EXPECT_STREQ(IcmpReplyKindName(icTimeout), "icTimeout");
  EXPECT_STREQ(IcmpReplyKindName(icUnreachable), "icUnreachable");
  EXPECT_STREQ(IcmpReplyKindName(icTtlExpired), "icTtlExpired");
  EXPECT_STREQ(IcmpSocketKindName(TIcmpSocketKind::Raw), "raw");
  EXPECT_STREQ(IcmpSocketKindName(TIcmpSocketKind::Dgram), "dgram");
}

TEST(IcmpClient, DefaultsAreThoseOfAnEchoClient) {
  TIdIcmpClient client;
  // Protocol 1 is ICMP.
  EXPECT_EQ(client.Protocol, 1);
  EXPECT_EQ(client.Sequence, 3489);
  EXPECT_EQ(client.ReceiveTimeout, 5000);
  EXPECT_EQ(client.Ttl, 128);
  EXPECT_EQ(client.Port, 0);
  EXPECT_EQ(client.BufferSize(), 8192);
  EXPECT_EQ(client.Host, "");
  EXPECT_EQ(client.ReplyStatus().FromAddress, "");
  EXPECT_EQ(client.SocketKind(), TIcmpSocketKind::None);
  TIdRawClient raw;
  // 255 is the protocol number of raw IP.
  EXPECT_EQ(raw.Protocol, 255);
  EXPECT_EQ(raw.ReceiveTimeout, 0);
  raw.SetBufferSize(100);
  EXPECT_EQ(raw.BufferSize(), 100);
}

template <class Body>
void OnLoopback(bool requirePrivate, Body body) {
  // The body runs on a thread of its own and is joined before returning, so the lambdas'
  // references stay valid; failures there use ADD_FAILURE and a return rather than ASSERT.
  std::thread([&] {
    const bool isolated = EnterPrivateNetwork();
    // With requirePrivate a failed namespace entry fails the test; without it the body runs on
    // whatever network the thread has.
    if (requirePrivate && !isolated) {
      ADD_FAILURE() << "no network namespace of our own";
      return;
    }
    // Without an ICMP socket of either kind the test fails with the advice text instead of running
    // the body.
    if (AvailableIcmpSocketKind() == TIcmpSocketKind::None) {
      ADD_FAILURE() << IcmpPermissionAdvice();
      return;
    }
    body();
  }).join();
}

// The exchange over loopback needs an ICMP socket of either kind.
class IcmpLoopbackTest : public testing::Test {
protected:
  void SetUp() override {
    // Skips every test of the fixture when neither socket kind can be opened, before OnLoopback
    // would fail it.
    if (AvailableIcmpSocketKind() == TIcmpSocketKind::None) GTEST_SKIP() << IcmpPermissionAdvice();
  }
};

TEST_F(IcmpLoopbackTest, ExchangeStepsTheSequenceClosesTheSocketAndCallsOnReply) {
  OnLoopback(false, [] {
    TIdIcmpClient client;
    // "LocalHost" is resolved to the loopback address, which the record reports as 127.0.0.1.
    client.Host = "LocalHost";
    client.ReceiveTimeout = 2000;
    int calls = 0;
    uint16_t reported = 0;
    // OnReply fires once per exchange with the client itself and the finished record.
    client.OnReply = [&](TIdIcmpClient& sender, const TReplyStatus& reply) {
      ++calls;
      EXPECT_EQ(&sender, &client);
      reported = reply.SequenceNumber;
    };
    // Loopback needs no router hop, so a TTL of 9 cannot expire and the answer is an echo reply.
    client.SetTtl(9);
    client.SendEcho("AA", 40);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, 40);
    EXPECT_EQ(client.ReplyStatus().Status, icEchoReply);
    EXPECT_EQ(client.ReplyStatus().FromAddress, "127.0.0.1");
    // 72 = the 20-byte IP header plus the 52-byte request echoed back.
    EXPECT_EQ(client.ReplyStatus().ReplyLength, 72);
    EXPECT_EQ(client.RequestSize(), 52);
    // Sequence steps to one past the number just used.
    EXPECT_EQ(client.Sequence, 41);
    // The socket is closed once the exchange succeeds, while the socket kind found stays recorded.
    EXPECT_FALSE(client.Binding().HandleAllocated());
    EXPECT_NE(client.SocketKind(), TIcmpSocketKind::None);
    EXPECT_EQ(client.ReplyData().substr(0, 2), "AA");

    // Sequence 0 keeps the client's own next number.
    client.SendEcho("AA");
    EXPECT_EQ(client.ReplyStatus().SequenceNumber, 41);
    EXPECT_EQ(reported, 41);
    EXPECT_EQ(client.Sequence, 42);
  });
}

TEST_F(IcmpLoopbackTest, AForeignTypeEndsTheExchangeAndKeepsTheSocketAndTheLastResult) {
  // Only a raw socket sees a stray redirect, and only root may inject one (in its own namespace).
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a raw socket and a namespace of its own";
  OnLoopback(true, [] {
    TIdIcmpClient client;
    client.Host = "127.0.0.1";
    client.ReceiveTimeout = 2000;
    client.SendEcho("AA", 50);
    const TReplyStatus previous = client.ReplyStatus();
    // Only a raw socket receives the injected redirect.
    ASSERT_EQ(client.SocketKind(), TIcmpSocketKind::Raw);

    // A redirect already waiting on the client's raw socket is read before its own reply.
    client.SetTtl(64);
    // A raw ICMP socket has its IP header added by the kernel, so only the ICMP part is built
    // below.
    const int injector = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(injector, 0);
    // It quotes the request the client is about to send: a foreign type about anything else is
    // passed over.
    const auto request = icmp::BuildEchoRequest("AA", client.Identifier, 60, 0);
    // Type 5 code 1, a zero checksum for now and the loopback gateway in bytes 4–7, then a quoted
    // IP header and the request's first 8 bytes, which hold the client's identifier and sequence
    // 60.
    Bytes redirect = Concat({Bytes{5, 1, 0, 0, 127, 0, 0, 1}, IpHeader(20, "127.0.0.1", 64),
                             Bytes(request.begin(), request.begin() + 8)});
    // The checksum is taken with its field still zero and copied in memory order, which is already
    // wire order.
    const uint16_t checksum = icmp::InternetChecksum(redirect.data(), redirect.size());
    std::memcpy(redirect.data() + 2, &checksum, 2);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(injector, redirect.data(), redirect.size(), 0, reinterpret_cast<sockaddr*>(&loopback),
                     sizeof loopback),
              static_cast<ssize_t>(redirect.size()));
    close(injector);

    try {
      // The redirect is queued ahead of the reply, so the first datagram read is a foreign type
      // quoting sequence 60, and the exchange throws.
      client.SendEcho("AA", 60);
      ADD_FAILURE() << "no exception";
    } catch (const EIdIcmpException& e) {
      EXPECT_STREQ(e.what(), "Non-echo type response received");
    }
    // The failed exchange leaves the socket open, the sequence unstepped and the record of
    // exchange 50 in place.
    EXPECT_TRUE(client.Binding().HandleAllocated());
    EXPECT_EQ(client.Sequence, 60);
    EXPECT_EQ(client.ReplyStatus().SequenceNumber, previous.SequenceNumber);
    EXPECT_EQ(client.ReplyStatus().ReplyLength, previous.ReplyLength);

    // The open socket serves the next exchange; its leftovers are our own request and reply.
    client.SendEcho("AA", 70);
    // Sequence 70 is found past the queued datagrams of sequence 60.
    EXPECT_EQ(client.ReplyStatus().Status, icEchoReply);
    EXPECT_EQ(client.ReplyStatus().SequenceNumber, 70);
  });
}

}  // namespace
