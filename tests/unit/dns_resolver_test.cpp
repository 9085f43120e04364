// The resolver against a small misbehaving DNS server of the test's own on loopback: every reply
// check and error text, the time-out and its cancel signal, the identifier and socket that stay the
// same across calls, and a server port where nothing listens.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dns_bytes.h"
#include "net/cancel_signal.h"
#include "net/dns_resolver.h"
#include "tests/support/loopback.h"

using dnsbytes::Bytes;
using dnsbytes::ClassOf;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Answers each query with what the script returns for it (nothing: silence). Forged replies go
// out first from a second socket of the same host, as an attacker next to the server would send them.
class ScriptedDnsServer {
public:
  struct Answer {
    std::vector<std::string> replies;
    std::vector<std::string> forgedFirst;
  };
  using Script = std::function<Answer(const std::string& query)>;

  // Both sockets are bound before the thread starts, so Serve never sees an unopened descriptor or
  // an unset port; socket_ serves queries and other_ only sends the forged replies.
  explicit ScriptedDnsServer(Script script) : script_(std::move(script)) {
    socket_ = OpenSocket();
    other_ = OpenSocket();
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // OpenSocket binds to port 0, so the kernel picks the port; getsockname reads it back, and
    // ntohs turns it from network order into the number the resolver is given.
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Setting stop_ ends Serve within one poll period of 10 ms, so join returns quickly; the sockets
  // close only after the thread stops using them.
  ~ScriptedDnsServer() {
    stop_ = true;
    thread_.join();
    close(socket_);
    close(other_);
  }

  int Port() const { return port_; }
  // Returns a copy taken under lock_, because the serving thread may still be appending to it.
  std::vector<std::string> Queries() {
    std::lock_guard<std::mutex> guard(lock_);
    return queries_;
  }
  std::vector<int> ClientPorts() {
    std::lock_guard<std::mutex> guard(lock_);
    return clientPorts_;
  }

private:
  // A zero-initialised sockaddr_in leaves sin_port at 0, so each call gets a fresh kernel-chosen
  // loopback port; the two sockets therefore never share a port.
  static int OpenSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }

  void Serve() {
    // Bounded: the test that owns the server ends within seconds, and stop_ ends the loop.
    for (int round = 0; round < 3000 && !stop_; ++round) {
      pollfd entry{socket_, POLLIN, 0};
      // A short time-out keeps the loop coming back to check stop_; a time-out or poll error just
      // starts the next round.
      if (poll(&entry, 1, 10) <= 0) continue;
      // 65536 bytes holds any UDP datagram, so a query is never cut short before it is recorded.
      char buffer[65536];
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      ssize_t received = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
      if (received < 0) continue;
      std::string query(buffer, static_cast<size_t>(received));
      {
        // Query and client port are pushed together under one lock, so index i of both vectors
        // describes the same datagram.
        std::lock_guard<std::mutex> guard(lock_);
        queries_.push_back(query);
        clientPorts_.push_back(ntohs(peer.sin_port));
      }
      // The script runs on the serving thread; scripts that read test state use atomics for that
      // reason.
      Answer answer = script_(query);
      // These go out from other_, whose port differs from the one the resolver sent to, so a
      // resolver that only accepts its server's address must drop them.
      for (const std::string& forged : answer.forgedFirst)
        sendto(other_, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&peer), size);
      // Sent from socket_, so the source address is exactly the one the query went to.
      for (const std::string& reply : answer.replies)
        sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), size);
    }
  }

  Script script_;
  int socket_ = -1;
  int other_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while Serve reads it on its own.
  std::atomic<bool> stop_{false};
  // Guards queries_ and clientPorts_, which are shared between Serve and the test's accessors.
  std::mutex lock_;
  std::vector<std::string> queries_;
  std::vector<int> clientPorts_;
  std::thread thread_;
};

// The Id is the first two bytes, big-endian. The uint8_t casts stop a signed char from
// sign-extending: bytes 0xF0 0x01 give 0xF001 = 61441 rather than a negative value.
int IdOf(const std::string& query) {
  return static_cast<uint8_t>(query[0]) << 8 | static_cast<uint8_t>(query[1]);
}

// The question of the query echoed, as a server does.
std::string QuestionOf(const std::string& query) { return query.substr(12); }

// A PTR answer for the query: question echoed, one PTR record pointing back at the question name.
std::string PtrReply(const std::string& query, int idDelta = 0, int flags = 0x8180, const char* target = "router.lab") {
  // Pointer(12) points at the question name right after the header, so the record's owner equals
  // the question name. A non-zero idDelta makes the Id mismatch, for example 0x1234 becomes
  // 0x1235.
  return Bytes()
      .Header(IdOf(query) + idDelta, flags, 1, 1)
      .Raw(QuestionOf(query))
      .Pointer(12)
      .Fields(12, Bytes().Name(target), 300);
}

// Points a new resolver at the scripted server on loopback and asks for PTR records. The timeout
// is in milliseconds, which the time-out test's 300 and 290 bear out.
std::unique_ptr<TIdDNSResolver> ResolverFor(const ScriptedDnsServer& server, int timeout = 2000) {
  auto resolver = std::make_unique<TIdDNSResolver>();
  resolver->Host = "127.0.0.1";
  resolver->Port = server.Port();
  resolver->ReceiveTimeout = timeout;
  resolver->QueryRecords = TQueryType{TQueryRecordTypes::qtPTR};
  return resolver;
}

// Catching Error first and then any std::exception turns a wrong exception type into a readable
// string mismatch in EXPECT_EQ, not an error escaping the test; a normal return gives its own
// marker text.
template <typename Error>
std::string FailureOf(TIdDNSResolver& resolver, const std::string& name = "198.18.0.1") {
  try {
    resolver.Resolve(name);
  } catch (const Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("(another failure: ") + e.what() + ")";
  }
  return "(no failure)";
}

// Checks the values a resolver has before anything is set, including no socket yet and an empty
// result.
TEST(DnsResolver, DefaultsOfANewResolver) {
  TIdDNSResolver resolver;
  EXPECT_EQ(resolver.Port, 53);
  EXPECT_EQ(resolver.ReceiveTimeout, -2);
  EXPECT_EQ(resolver.BufferSize, 8192);
  EXPECT_TRUE(resolver.AllowRecursiveQueries);
  EXPECT_FALSE(resolver.BroadcastEnabled);
  EXPECT_TRUE(resolver.QueryRecords.Empty());
  EXPECT_FALSE(resolver.Active());
  EXPECT_EQ(resolver.QueryResult.Count(), 0);
  EXPECT_LT(resolver.Header.Id, 65535);
}

// The reverse name is built from the address's octets in reverse order under in-addr.arpa. After a
// success the resolver stays active, and the bytes the server saw equal QueryMessage.
TEST(DnsResolver, PtrAnswerIsDecoded) {
  ScriptedDnsServer server([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q)}}; });
  auto resolver = ResolverFor(server);
  resolver->Resolve("198.18.0.1");
  ASSERT_EQ(resolver->QueryResult.Count(), 1);
  auto* ptr = dynamic_cast<const TPTRRecord*>(&resolver->QueryResult[0]);
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(ptr->TargetName, "router.lab");
  EXPECT_EQ(ptr->OwnerName, "1.0.18.198.in-addr.arpa");
  EXPECT_EQ(ptr->TimeToLive, 300u);
  EXPECT_EQ(resolver->QueryResult.QueryName, "1.0.18.198.in-addr.arpa");
  EXPECT_EQ(resolver->QueryResult.QueryType, 12);
  EXPECT_EQ(resolver->QueryResult.QueryClass, 1);
  EXPECT_EQ(resolver->Header.Flags, 0x8180);
  EXPECT_EQ(resolver->Header.AnswerCount, 1);
  EXPECT_TRUE(resolver->Active());
  // What went out is the query that was built.
  ASSERT_EQ(server.Queries().size(), 1u);
  EXPECT_EQ(server.Queries()[0], resolver->QueryMessage);
}

// The query count is checked before any send: nothing reaches the server, and no socket is opened.
TEST(DnsResolver, EmptyQueryRecordsSendsNothing) {
  ScriptedDnsServer server([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q)}}; });
  auto resolver = ResolverFor(server);
  resolver->QueryRecords = TQueryType{};
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "Invalid Query Count 0");
  EXPECT_FALSE(resolver->Active());
  EXPECT_TRUE(server.Queries().empty());
}

// Two lookups reach the server with the same Id and the same source port, so the Id is fixed for
// the resolver's life and its socket is reused.
TEST(DnsResolver, EveryAttemptUsesTheSameIdAndLocalPort) {
  ScriptedDnsServer server([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q)}}; });
  auto resolver = ResolverFor(server);
  resolver->Resolve("198.18.0.1");
  resolver->Resolve("198.18.0.2");
  auto queries = server.Queries();
  auto ports = server.ClientPorts();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(IdOf(queries[0]), resolver->Header.Id);
  EXPECT_EQ(IdOf(queries[1]), resolver->Header.Id);
  EXPECT_EQ(ports[0], ports[1]);
}

// The socket is connected to the server: a reply from any other port never reaches it, even one
// with the right Id sent before the server's own.
TEST(DnsResolver, ReplyFromAnotherSocketIsNeverRead) {
  // The forged reply has the right Id and different content; only "router.lab" from the real port
  // may be decoded.
  ScriptedDnsServer server([](const std::string& q) {
    return ScriptedDnsServer::Answer{{PtrReply(q)}, {PtrReply(q, 0, 0x8180, "forged.lab")}};
  });
  auto resolver = ResolverFor(server);
  resolver->Resolve("198.18.0.1");
  ASSERT_EQ(resolver->QueryResult.Count(), 1);
  EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[0]).TargetName, "router.lab");
  EXPECT_EQ(resolver->PeerPort, server.Port());
}

// The text names the resolver's own Id, not the Id that came back, which here is one higher.
TEST(DnsResolver, WrongIdNamesTheResolversOwnId) {
  ScriptedDnsServer server([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q, 1)}}; });
  auto resolver = ResolverFor(server);
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "Invalid Header Id " + std::to_string(resolver->Header.Id));
  // Still usable afterwards: same socket, same Id.
  EXPECT_TRUE(resolver->Active());
}

TEST(DnsResolver, EachRcodeHasItsTextAndLeavesTheRecordsAlone) {
  // Entries 6 to 15 are left null by aggregate initialisation and fall back to the generic text in
  // the loop; index 0 is never used.
  const char* texts[16] = {nullptr,
                           "DNS Server Reports Query Format Error",
                           "DNS Server Reports Query Server Error",
                           "DNS Server Reports Query Name Error",
                           "DNS Server Reports Query Not Implemented Error",
                           "DNS Server Reports Query Refused Error"};
  std::atomic<int> rcode{0};
  ScriptedDnsServer server([&](const std::string& q) {
    // ORing the code into the low four bits of 0x8180 sets the RCODE field; with code 3 the flags
    // become 0x8183.
    return ScriptedDnsServer::Answer{{PtrReply(q, 0, 0x8180 | rcode.load(), rcode == 0 ? "first.lab" : "other.lab")}};
  });
  auto resolver = ResolverFor(server);
  // A clean lookup first stores "first.lab"; each later failing reply carries "other.lab", so a
  // count of 1 with "first.lab" shows an error reply leaves the earlier records untouched.
  resolver->Resolve("198.18.0.1");
  for (int code = 1; code <= 15; ++code) {
    rcode = code;
    std::string expected = texts[code] ? texts[code] : "Server Returned Unknown Error";
    EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), expected) << code;
    ASSERT_EQ(resolver->QueryResult.Count(), 1);
    EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[0]).TargetName, "first.lab");
  }
}

TEST(DnsResolver, ShortRepliesInTheOrderOfTheChecks) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> reply;
    std::string message;
  };
  // The order of the cases matters. Under 5 bytes the reply is ignored and the lookup times out;
  // from 5 bytes on, the Id is checked before RCODE, and RCODE before the length. The "5 bytes
  // with RCODE 3" and "wrong Id" cases show this.
  const Case cases[] = {
      {"4 bytes", [](const std::string& q) { return q.substr(0, 4); }, "TimedOut"},
      {"empty datagram", [](const std::string&) { return std::string(); }, "TimedOut"},
      {"5 bytes", [](const std::string& q) { return Bytes().U16(IdOf(q)).U16(0x8180).U8(0).Str(); },
       "Received Packet is too small. Less than 12 bytes 29"},
      {"11 bytes", [](const std::string& q) { return Bytes().Header(IdOf(q), 0x8180, 1, 0).Str().substr(0, 11); },
       "Received Packet is too small. Less than 12 bytes 29"},
      {"5 bytes with RCODE 3", [](const std::string& q) { return Bytes().U16(IdOf(q)).U16(0x8183).U8(0).Str(); },
       "DNS Server Reports Query Name Error"},
      {"5 bytes, wrong Id", [](const std::string& q) { return Bytes().U16(IdOf(q) ^ 0x8000).U16(0x8183).U8(0).Str(); },
       "Invalid Header Id"},
      {"header only, shorter than the query", [](const std::string& q) { return Bytes().Header(IdOf(q), 0x8180, 1, 0).Str(); },
       "Received Packet is too small. Less than 12 bytes 30"},
  };
  // Messages are compared only up to the expected length, so whatever the resolver appends after
  // "Invalid Header Id" does not matter. Each server is destroyed before the loop moves c on, so
  // the lambda's reference to c stays valid.
  for (const Case& c : cases) {
    ScriptedDnsServer server([&](const std::string& q) { return ScriptedDnsServer::Answer{{c.reply(q)}}; });
    auto resolver = ResolverFor(server);
    std::string failure = FailureOf<EIdDnsResolverError>(*resolver);
    EXPECT_EQ(failure.substr(0, c.message.size()), c.message) << c.what;
  }
}

// The second reply is complete but has no answers, and the count drops from 1 to 0: each
// successful lookup replaces the earlier result rather than adding to it.
TEST(DnsResolver, CompleteReplyWithoutRecordsEmptiesTheResult) {
  std::atomic<bool> empty{false};
  ScriptedDnsServer server([&](const std::string& q) {
    if (!empty) return ScriptedDnsServer::Answer{{PtrReply(q)}};
    return ScriptedDnsServer::Answer{{Bytes().Header(IdOf(q), 0x8180, 1, 0).Raw(QuestionOf(q)).Str()}};
  });
  auto resolver = ResolverFor(server);
  resolver->Resolve("198.18.0.1");
  ASSERT_EQ(resolver->QueryResult.Count(), 1);
  empty = true;
  resolver->Resolve("198.18.0.1");
  EXPECT_EQ(resolver->QueryResult.Count(), 0);
}

TEST(DnsResolver, CnameBeforePtrAndSoaInAuthorityKeepReplyOrder) {
  ScriptedDnsServer server([](const std::string& q) {
    // The CNAME target is the label "1.0-25" followed by a pointer to offset 14. Offset 12 holds
    // the length of the question's first label "1", so offset 14 begins "0.18.198.in-addr.arpa",
    // and the target becomes "1.0-25.0.18.198.in-addr.arpa". The SOA sits in the authority section
    // after the two answers.
    return ScriptedDnsServer::Answer{{Bytes()
                                          .Header(IdOf(q), 0x8580, 1, 2, 1, 0)
                                          .Raw(QuestionOf(q))
                                          .Pointer(12).Fields(5, Bytes().Labels("1.0-25").Pointer(14))
                                          .Name("1.0-25.0.18.198.in-addr.arpa").Fields(12, Bytes().Name("r1.lab"))
                                          .Name("lab").Fields(6, Bytes().Name("ns.lab").Name("hm.lab").U32(1).U32(2).U32(3).U32(4).U32(5))}};
  });
  auto resolver = ResolverFor(server);
  resolver->Resolve("198.18.0.1");
  ASSERT_EQ(resolver->QueryResult.Count(), 3);
  EXPECT_EQ(static_cast<const TNAMERecord&>(resolver->QueryResult[0]).TargetName, "1.0-25.0.18.198.in-addr.arpa");
  // ClassOf checks the exact dynamic type, so a subclass of TNAMERecord would not pass.
  EXPECT_EQ(ClassOf(resolver->QueryResult[0]), typeid(TNAMERecord));
  EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[1]).TargetName, "r1.lab");
  // Minimum is the last of the SOA's five 32-bit fields, here 5.
  EXPECT_EQ(static_cast<const TSOARecord&>(resolver->QueryResult[2]).Minimum, 5u);
}

TEST(DnsResolver, TruncatedReplyPromisingMoreRecordsIsAnAssertionFailure) {
  ScriptedDnsServer server([](const std::string& q) {
    std::string full = PtrReply(q, 0, 0x8380);  // TC set
    full[7] = 3;                               // ANCOUNT 3, one record present
    return ScriptedDnsServer::Answer{{full}};
  });
  auto resolver = ResolverFor(server);
  // The failure comes as EAssertionFailed, not EIdDnsResolverError, so only the specialised catch
  // in FailureOf returns the message.
  EXPECT_EQ(FailureOf<EAssertionFailed>(*resolver), "Invalid Packet Size 2 (IdDNSResolverLoc, line 380)");
  // The record decoded before the failure stays.
  ASSERT_EQ(resolver->QueryResult.Count(), 1);
  EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[0]).TargetName, "router.lab");
}

TEST(DnsResolver, PointerLoopInAReplyFails) {
  ScriptedDnsServer server([](const std::string& q) {
    // The query is header plus question and the reply echoes both, so the answer's owner starts at
    // offset q.size(); a pointer to that offset points at itself.
    size_t ownerAt = q.size();
    return ScriptedDnsServer::Answer{
        {Bytes().Header(IdOf(q), 0x8180, 1, 1).Raw(QuestionOf(q)).Pointer(static_cast<int>(ownerAt)).Fields(12, "").Str()}};
  });
  auto resolver = ResolverFor(server);
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "Invalid Packet Size 3");
}

TEST(DnsResolver, SeveralQuestionsAreReadPast) {
  ScriptedDnsServer server([](const std::string& q) {
    return ScriptedDnsServer::Answer{{Bytes()
                                          .Header(IdOf(q), 0x8180, 2, 1)
                                          .Raw(QuestionOf(q))
                                          .Pointer(12).Fields(1, "\xC6\x12\x01\x01")}};
  });
  auto resolver = ResolverFor(server);
  // With two record types the query carries two questions, all echoed. The decoder must skip past
  // both to reach the one A answer, while QueryName and QueryType come from the first question.
  resolver->QueryRecords = TQueryType{TQueryRecordTypes::qtA, TQueryRecordTypes::qtMX};
  resolver->Resolve("host.lab");
  ASSERT_EQ(resolver->QueryResult.Count(), 1);
  EXPECT_EQ(static_cast<const TARecord&>(resolver->QueryResult[0]).Address, "198.18.1.1");
  EXPECT_EQ(resolver->QueryResult.QueryName, "host.lab");
  EXPECT_EQ(resolver->QueryResult.QueryType, 1);
}

// The lower bound leaves 10 ms of slack under the 300 ms time-out; the upper bound only catches a
// wait that never ends.
TEST(DnsResolver, SilenceTimesOutAfterReceiveTimeout) {
  ScriptedDnsServer server([](const std::string&) { return ScriptedDnsServer::Answer{}; });
  auto resolver = ResolverFor(server, 300);
  auto start = steady_clock::now();
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "TimedOut");
  auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(290));
  EXPECT_LT(waited, milliseconds(5000));
}

// A port where nothing listens: the host answers the query with ICMP port unreachable, and the
// lookup fails on it with the refusal's text, long before the time-out, on every attempt.
TEST(DnsResolver, ClosedServerPortFailsAtOnceAsRefused) {
  // A result of 0 means no port was found, so the test stops there.
  const int closed = test::FreeUdpAndTcpPort();
  ASSERT_NE(closed, 0);
  TIdDNSResolver resolver;
  resolver.Host = "127.0.0.1";
  resolver.Port = closed;
  resolver.ReceiveTimeout = 3000;
  resolver.QueryRecords = TQueryType{TQueryRecordTypes::qtPTR};
  // Failing twice, each time well under the 3000 ms time-out, shows the refusal ends the wait
  // directly, and that the resolver can be used again after it.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto start = steady_clock::now();
    EXPECT_EQ(FailureOf<EIdSocketError>(resolver), "Socket Error # 10061\r\nConnection refused.") << attempt;
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000)) << attempt;
  }
}

// Each lookup goes to the Host and Port of its time, refused or answered, and all of them leave
// from one local port.
TEST(DnsResolver, EachLookupGoesToTheServerNamedThen) {
  ScriptedDnsServer first([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q, 0, 0x8180, "first.lab")}}; });
  ScriptedDnsServer second([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q, 0, 0x8180, "second.lab")}}; });
  const int closed = test::FreeUdpAndTcpPort();
  ASSERT_NE(closed, 0);
  auto resolver = ResolverFor(first);
  // The lambda re-reads QueryResult after each Resolve, so each call reports the server reached at
  // that moment.
  const auto name = [&] {
    resolver->Resolve("198.18.0.1");
    return resolver->QueryResult.Count() == 1 ? static_cast<const TPTRRecord&>(resolver->QueryResult[0]).TargetName
                                              : std::string("(no record)");
  };
  EXPECT_EQ(name(), "first.lab");
  resolver->Port = closed;
  EXPECT_EQ(FailureOf<EIdSocketError>(*resolver), "Socket Error # 10061\r\nConnection refused.");
  resolver->Port = second.Port();
  EXPECT_EQ(name(), "second.lab");
  resolver->Port = first.Port();
  EXPECT_EQ(name(), "first.lab");
  // Three answered lookups across two servers, and a refused one in between, all left from one
  // client port.
  ASSERT_EQ(first.ClientPorts().size(), 2u);
  ASSERT_EQ(second.ClientPorts().size(), 1u);
  EXPECT_EQ(first.ClientPorts()[0], second.ClientPorts()[0]);
  EXPECT_EQ(first.ClientPorts()[1], second.ClientPorts()[0]);
}

TEST(DnsResolver, CancelSignalEndsAWaitWithoutLimitLikeATimeOut) {
  ScriptedDnsServer server([](const std::string&) { return ScriptedDnsServer::Answer{}; });
  // -2 is the default ReceiveTimeout checked at the top of the tests; only the cancel signal can
  // end this wait.
  auto resolver = ResolverFor(server, -2);
  auto cancel = std::make_shared<CancelSignal>();
  resolver->SetCancelSignal(cancel);
  // The thread holds its own shared_ptr, so the signal lives until Fire returns even if the test
  // fails earlier.
  std::thread firer([cancel] {
    std::this_thread::sleep_for(milliseconds(200));
    cancel->Fire();
  });
  auto start = steady_clock::now();
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "TimedOut");
  // At least 150 ms shows the wait was underway when the signal fired at 200 ms, rather than
  // ending before it.
  EXPECT_GE(steady_clock::now() - start, milliseconds(150));
  firer.join();
  // Once fired, every later wait ends at once.
  EXPECT_EQ(FailureOf<EIdDnsResolverError>(*resolver), "TimedOut");
}

TEST(DnsResolver, DatagramLargerThanTheBufferIsASocketError) {
  ScriptedDnsServer server([](const std::string& q) {
    std::string reply = PtrReply(q);
    // 600 extra zero bytes make the datagram larger than the 512-byte buffer, so the receive
    // itself fails before any parsing.
    reply.append(600, '\0');
    return ScriptedDnsServer::Answer{{reply}};
  });
  auto resolver = ResolverFor(server);
  resolver->BufferSize = 512;
  try {
    resolver->Resolve("198.18.0.1");
    ADD_FAILURE() << "no failure";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10040);
    EXPECT_STREQ(e.what(), "Socket Error # 10040\r\nMessage too long.");
  }
}

TEST(DnsResolver, LocalhostIsTheLoopbackAddress) {
  ScriptedDnsServer server([](const std::string& q) { return ScriptedDnsServer::Answer{{PtrReply(q)}}; });
  auto resolver = ResolverFor(server);
  // The mixed case still reaches the loopback server, so the host name is matched without regard
  // to case.
  resolver->Host = "LocalHost";
  resolver->Resolve("198.18.0.1");
  EXPECT_EQ(resolver->QueryResult.Count(), 1);
}

}  // namespace
