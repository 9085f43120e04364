// The socket layer over real loopback sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/exceptions.h"
#include "net/socket_errors.h"
#include "net/socket_handle.h"
#include "net/stack.h"

namespace {

// Each message is "Socket Error # ", the number, CR LF and the table's text, kept exactly as
// stored, including trailing punctuation or a blank (10035). Numbers without text, such as 11004
// or the unknown 12345, end right after the line break. LastError returns the number given.
TEST(SocketErrors, MessageCarriesNumberLineBreakAndText) {
  struct Case {
    int number;
    const char* message;
  };
  const Case cases[] = {
      {10061, "Socket Error # 10061\r\nConnection refused."},
      {10035, "Socket Error # 10035\r\nOperation would block. "},
      {10066, "Socket Error # 10066\r\nDirectory not empty"},
      {11001, "Socket Error # 11001\r\nHost not found."},
      {11004, "Socket Error # 11004\r\n"},
      {12345, "Socket Error # 12345\r\n"},
  };
  for (const Case& c : cases) {
    EIdSocketError error(c.number);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_EQ(error.LastError(), c.number);
  }
}

// errno values and resolver codes are translated into the numbers the message table uses. For
// example, ECONNREFUSED becomes 10061, the number whose text the test above checks.
TEST(SocketErrors, PlatformNumbersMapOntoTheTable) {
  EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(SocketErrorFromErrno(EHOSTUNREACH), 10065);
  EXPECT_EQ(SocketErrorFromErrno(EADDRINUSE), 10048);
  EXPECT_EQ(SocketErrorFromLookup(EAI_NONAME, 0), 11001);
  EXPECT_EQ(SocketErrorFromLookup(EAI_NODATA, 0), 11004);
}

// The range exceptions put both bounds into their text in the order given, a reversed range
// included. The dynamic_casts check the base classes, and ExceptionClassName gives the bare class
// name.
TEST(SocketErrors, ClassTreeAndFixedTexts) {
  EXPECT_STREQ(EIdInvalidPortRange(7, 3).what(), "Invalid Port Range (7 - 3)");
  EXPECT_STREQ(EIdCanNotBindPortInRange(5000, 5002).what(), "Can not bind in port range (5000 - 5002)");
  EIdConnClosedGracefully closed;
  EXPECT_NE(dynamic_cast<EIdSilentException*>(&closed), nullptr);
  EIdNotAllBytesSent short_send;
  EXPECT_NE(dynamic_cast<EIdSocketHandleError*>(&short_send), nullptr);
  EXPECT_EQ(ExceptionClassName(closed), "EIdConnClosedGracefully");
}

// localhost matches in any letter case, and a dotted address comes back unchanged without any
// lookup.
TEST(HostText, LocalhostAndDottedAddressesNeedNoLookup) {
  EXPECT_EQ(TIdStack::ResolveHost("localhost"), "127.0.0.1");
  EXPECT_EQ(TIdStack::ResolveHost("LocalHost"), "127.0.0.1");
  EXPECT_EQ(TIdStack::ResolveHost("198.18.0.1"), "198.18.0.1");
}

// Only what the user typed is ever traced: other numeric forms of an IPv4 address are no host.
TEST(HostText, NumbersThatAreNotDottedAddressesAreNoHost) {
  // Each text must fail with 11001 rather than be widened into an address or sent to a lookup.
  for (const char* text : {"2001", "0", "1.2", "1.2.3", "0x7f.1", "017700000001", "4294967295"}) {
    try {
      TIdStack::ResolveHost(text);
      ADD_FAILURE() << text << " was resolved";
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError(), 11001) << text;
    }
  }
}

TEST(HostText, IPv6AddressesResolveToThemselvesInShortestFormAndFamiliesAreKept) {
  const std::tuple<const char*, TAddressFamily, std::string> cases[] = {
      {"2001:0db8:0000::0001", TAddressFamily::Any, "2001:db8::1"},
      {"2001:2::A", TAddressFamily::IPv6, "2001:2::a"},
      {"::1", TAddressFamily::Any, "::1"},
      {"localhost", TAddressFamily::IPv6, "::1"},
      {"localhost", TAddressFamily::IPv4, "127.0.0.1"},
      {"198.18.0.1", TAddressFamily::IPv4, "198.18.0.1"},
  };
  for (const auto& [text, family, address] : cases) EXPECT_EQ(TIdStack::ResolveHost(text, family), address) << text;
  // An address of the other family than asked for: no data.
  for (auto [text, family] : {std::pair{"2001:db8::1", TAddressFamily::IPv4}, {"198.18.0.1", TAddressFamily::IPv6}}) {
    // A literal of the wrong family is not reported as host not found but as 11004, the number
    // SocketErrorFromLookup gives for EAI_NODATA.
    try {
      TIdStack::ResolveHost(text, family);
      ADD_FAILURE() << text;
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError(), 11004) << text;
    }
  }
  // IsIPv6Address refuses an address with a zone suffix, matching how FirstNameServer skips such
  // entries. IsAddress also accepts IPv4.
  EXPECT_TRUE(TIdStack::IsIPv6Address("2001:2::1"));
  EXPECT_FALSE(TIdStack::IsIPv6Address("fe80::1%eth0"));
  EXPECT_FALSE(TIdStack::IsIPv6Address("198.18.0.1"));
  EXPECT_TRUE(TIdStack::IsAddress("198.18.0.1"));
}

// IsDottedAddress wants exactly four decimal parts from 0 to 255 and nothing more. A trailing
// blank, a sign, an empty part, letters or a fifth part all fail.
TEST(HostText, DottedAddressTest) {
  const std::pair<const char*, bool> cases[] = {
      {"0.0.0.0", true},      {"255.255.255.255", true}, {"127.0.0.256", false}, {"1.2.3", false},
      {"1.2.3.4.5", false},   {"1..3.4", false},         {"a.b.c.d", false},     {"-1.2.3.4", false},
      {"1.2.3.4 ", false},    {"", false},
  };
  for (auto [text, dotted] : cases) EXPECT_EQ(TIdStack::IsDottedAddress(text), dotted) << text;
}

// 198, 18, 3 and 250 are C6, 12, 03 and FA in hex, so the host-order value is 0xC61203FA. s_addr
// holds network order, hence the ntohl.
TEST(HostText, AddressConversionsRoundTrip) {
  in_addr address = TIdStack::StringToAddress("198.18.3.250");
  EXPECT_EQ(ntohl(address.s_addr), 0xC61203FAu);
  EXPECT_EQ(TIdStack::AddressToString(address), "198.18.3.250");
}

// A range whose every port is taken throws EIdCanNotBindPortInRange, and a blocker that cannot
// bind also moves the search on. Up to 100 windows of three ports, from 40000 to 40299, are tried.
// With base+2 held, base+1 is the expected result when the range is searched from the top down.
TEST(SocketHandle, BindWithinPortRangeSkipsAPortInUse) {
  // Find three free consecutive ports, then occupy the highest.
  for (int base = 40000; base < 40300; base += 3) {
    TIdSocketHandle blocker;
    blocker.Allocate(SOCK_DGRAM, 0);
    blocker.IP = "127.0.0.1";
    blocker.Port = base + 2;
    try {
      blocker.Bind();
    } catch (const EIdException&) {
      continue;
    }
    TIdSocketHandle handle;
    handle.Allocate(SOCK_DGRAM, 0);
    handle.IP = "127.0.0.1";
    handle.ClientPortMin = base;
    handle.ClientPortMax = base + 2;
    try {
      handle.Bind();
    } catch (const EIdCanNotBindPortInRange&) {
      continue;
    }
    EXPECT_EQ(handle.Port, base + 1);
    return;
  }
  FAIL() << "no free port range found";
}

// With no port and no range, Bind lets the system choose and writes the chosen port back. A second
// socket on that exact port throws EIdCouldNotBindSocket. A minimum above the maximum is refused
// with both bounds in the order given.
TEST(SocketHandle, BindFailures) {
  TIdSocketHandle first;
  first.Allocate(SOCK_DGRAM, 0);
  first.IP = "127.0.0.1";
  first.Bind();
  ASSERT_NE(first.Port, 0);

  TIdSocketHandle second;
  second.Allocate(SOCK_DGRAM, 0);
  second.IP = "127.0.0.1";
  second.Port = first.Port;
  EXPECT_THROW(second.Bind(), EIdCouldNotBindSocket);

  TIdSocketHandle reversed;
  reversed.Allocate(SOCK_DGRAM, 0);
  reversed.ClientPortMin = 5002;
  reversed.ClientPortMax = 5000;
  try {
    reversed.Bind();
    FAIL();
  } catch (const EIdInvalidPortRange& e) {
    EXPECT_STREQ(e.what(), "Invalid Port Range (5002 - 5000)");
  }
}

// Readable(0) only polls and must return almost at once. kNoTimeLimit waits until the datagram
// arrives, and RecvFrom then names the sender's address.
TEST(SocketHandle, ReadableWaitsForData) {
  TIdSocketHandle receiver;
  receiver.Allocate(SOCK_DGRAM, 0);
  receiver.IP = "127.0.0.1";
  receiver.Bind();

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiver.Readable(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  TIdSocketHandle sender;
  sender.Allocate(SOCK_DGRAM, 0);
  sender.SendTo("127.0.0.1", receiver.Port, "x", 1);
  EXPECT_TRUE(receiver.Readable(TIdStack::kNoTimeLimit));

  char byte = 0;
  std::string from;
  int fromPort = 0;
  EXPECT_EQ(receiver.RecvFrom(&byte, 1, from, fromPort), 1);
  EXPECT_EQ(from, "127.0.0.1");
}

// SIGUSR1 caught by a handler that does nothing, as long as it exists: it only interrupts calls.
class QuietSignal {
public:
  // sa_flags stays zero, so SA_RESTART is not set, and a blocking call the signal lands in returns
  // with EINTR instead of resuming. The old action is kept for the destructor.
  QuietSignal() {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGUSR1, &quiet, &previous_);
  }
  ~QuietSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
  struct sigaction previous_ {};
};

// Readable(400) on a socket nobody writes to must time out after about 400 ms. The lower bound of
// 390 ms allows for clock granularity. The upper bound of 2000 ms, well below the three seconds of
// signals, catches a wait that restarts its full limit after each interruption.
TEST(SocketHandle, SignalsDuringAWaitDoNotStretchItsLimit) {
  QuietSignal quiet;

  TIdSocketHandle handle;
  handle.Allocate(SOCK_DGRAM, 0);
  handle.IP = "127.0.0.1";
  handle.Bind();
  // done stops the signal loop as soon as the wait has returned, so the thread is only signalled
  // while it waits.
  std::atomic<bool> done{false};
  bool readable = true;
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] {
    readable = handle.Readable(400);
    done = true;
  });
  // A signal every 50 ms for up to 3 s: a wait that starts over after each one would outlast them all.
  for (int i = 0; i < 60 && !done; ++i) {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  waiter.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(readable);
  EXPECT_GE(waited, std::chrono::milliseconds(390));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

// A listener whose accept queue is full drops new handshakes, so a blocking connect waits for the
// SYN to be sent again (a second on Linux): long enough for signals to catch it in the call.
TEST(SocketHandle, SignalsDuringABlockingConnectDoNotFailIt) {
  QuietSignal quiet;

  TIdSocketHandle listener;
  listener.Allocate(SOCK_STREAM, 0);
  listener.IP = "127.0.0.1";
  listener.Bind();
  // A backlog of 0 and the two connects below fill the accept queue. The listener is made
  // non-blocking so the accept loop further down ends when the queue is empty instead of blocking.
  ASSERT_EQ(listen(listener.Handle(), 0), 0);
  fcntl(listener.Handle(), F_SETFL, O_NONBLOCK);
  std::vector<TIdSocketHandle> queued(2);
  for (TIdSocketHandle& filler : queued) {
    filler.Allocate(SOCK_STREAM | SOCK_NONBLOCK, 0);
    filler.PeerIP = "127.0.0.1";
    filler.PeerPort = listener.Port;
    try {
      filler.Connect();
    } catch (const EIdSocketError&) {  // in progress: it only has to reach the queue
    }
  }

  TIdSocketHandle client;
  client.Allocate(SOCK_STREAM, 0);
  client.PeerIP = "127.0.0.1";
  client.PeerPort = listener.Port;
  std::atomic<bool> done{false};
  std::string failure;
  // failure stays empty unless Connect throws, so a connect that gave up on an interruption shows
  // up here as its message.
  std::thread connecting([&] {
    try {
      client.Connect();
    } catch (const EIdSocketError& e) {
      failure = e.what();
    }
    done = true;
  });
  // Signals every 20 ms; after 300 ms the queue is emptied so the handshake sent again gets through.
  std::vector<int> accepted;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300 && !done; ++i) {
    pthread_kill(connecting.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Once 300 ms have passed, every queued connection is accepted on each round, so the client's
    // resent SYN finds room. The accepted descriptors stay open until after the join.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) {
      for (int fd; (fd = accept4(listener.Handle(), nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) accepted.push_back(fd);
    }
  }
  connecting.join();
  for (int fd : accepted) close(fd);
  EXPECT_EQ(failure, "");
  // A successful connect leaves PeerIP and PeerPort as they were set.
  EXPECT_EQ(client.PeerIP, "127.0.0.1");
  EXPECT_EQ(client.PeerPort, listener.Port);
}

// Readable on a closed handle throws EIdConnClosedGracefully instead of waiting or answering
// false.
TEST(SocketHandle, ClosedHandleRaisesOnWait) {
  TIdSocketHandle handle;
  handle.Allocate(SOCK_DGRAM, 0);
  handle.Close();
  EXPECT_FALSE(handle.HandleAllocated());
  try {
    handle.Readable(0);
    FAIL();
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
}

// A stream socket that is bound but never listening refuses connects with ECONNREFUSED, which
// Connect reports as 10061 with the table's text.
TEST(SocketHandle, RefusedConnectReadsAsWinsockError) {
  TIdSocketHandle listener;  // a bound UDP port nobody listens on with TCP
  listener.Allocate(SOCK_STREAM, 0);
  listener.IP = "127.0.0.1";
  listener.Bind();  // bound but not listening: connects are refused
  TIdSocketHandle client;
  client.Allocate(SOCK_STREAM, 0);
  client.PeerIP = "127.0.0.1";
  client.PeerPort = listener.Port;
  try {
    client.Connect();
    FAIL();
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10061);
    EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
  }
}

// The soft limit is raised to 1200 when the hard limit allows it, so that F_DUPFD can hand out a
// descriptor at 1100 or above, past FD_SETSIZE. The test is skipped when the limit stays lower,
// and the old limit is restored at the end.
TEST(Stack, WaitOverListsKeepsTheReadySocketsWhateverTheirNumber) {
  // A descriptor above FD_SETSIZE (1024), as a process with many files open hands out.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit previous = limit;
  if (limit.rlim_cur < 1200 && limit.rlim_max >= 1200) limit.rlim_cur = 1200;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 1200) GTEST_SKIP() << "no descriptors above 1100 here";

  TIdSocketHandle receiver, quiet, sender;
  for (TIdSocketHandle* handle : {&receiver, &quiet, &sender}) {
    handle->Allocate(SOCK_DGRAM, 0);
    handle->IP = "127.0.0.1";
    handle->Bind();
  }
  // The duplicate shares the receiver's socket, so the datagram sent to the receiver's port makes
  // the high descriptor readable.
  const int high = fcntl(receiver.Handle(), F_DUPFD_CLOEXEC, 1100);
  ASSERT_GE(high, 1100);
  sender.SendTo("127.0.0.1", receiver.Port, "x", 1);

  // WSSelect returns the number of ready entries and cuts each list down to them. Here high is
  // readable and sender writable, 2 in all. The quiet socket drops out of the read list, and high
  // drops out of the error list.
  std::vector<int> read = {quiet.Handle(), high}, write = {sender.Handle()}, error = {high};
  EXPECT_EQ(TIdStack::WSSelect(&read, &write, &error, 1000), 2);
  EXPECT_EQ(read, std::vector<int>{high});
  EXPECT_EQ(write, std::vector<int>{sender.Handle()});
  EXPECT_TRUE(error.empty());

  // With a zero timeout and nothing ready, the result is 0 and the list is emptied.
  std::vector<int> nothing = {quiet.Handle()};
  EXPECT_EQ(TIdStack::WSSelect(&nothing, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(nothing.empty());

  // A list of 65 entries is refused with EIdStackSetSizeExceeded, even though every entry is the
  // same descriptor.
  std::vector<int> tooMany(65, high);
  try {
    TIdStack::WSSelect(&tooMany, nullptr, nullptr, 0);
    FAIL() << "no exception";
  } catch (const EIdStackSetSizeExceeded& e) {
    EXPECT_STREQ(e.what(), "Set Size Exceeded.");
  }
  close(high);
  setrlimit(RLIMIT_NOFILE, &previous);
}

// Each TIdSocketHandle counts as a user of the stack while it lives. Two handles raise the count
// by two, and leaving the block brings it back.
TEST(Stack, UserCountFollowsComponents) {
  int before = TIdStack::UserCount();
  {
    TIdSocketHandle a, b;
    EXPECT_EQ(TIdStack::UserCount(), before + 2);
  }
  EXPECT_EQ(TIdStack::UserCount(), before);
}

}  // namespace
