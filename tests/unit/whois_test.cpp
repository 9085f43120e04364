// The whois client against the real test whois server over loopback, and the anti-freeze hook.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "net/anti_freeze.h"
#include "net/tcp_exceptions.h"
#include "net/whois.h"
#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

namespace {

using namespace whois_answers;
using Clock = std::chrono::steady_clock;

// Installs a counting hook on the calling thread for the life of the object.
class HookRecorder {
public:
  // Each call appends the thread it ran on, the flag passed in and the time, then runs onCall when
  // one is set, which lets a test act from inside the hook.
  HookRecorder() {
    TIdAntiFreeze::SetProcessMessagesHook([this](bool all) {
      calls.push_back({std::this_thread::get_id(), all, Clock::now()});
      if (onCall) onCall();
    });
  }
  // Clearing the hook keeps the lambda, which captures this, from being called after the recorder
  // is gone.
  ~HookRecorder() { TIdAntiFreeze::SetProcessMessagesHook(nullptr); }

  // all is compared with ApplicationHasPriority, and at is used to check the gap between calls.
  struct Call {
    std::thread::id thread;
    bool all;
    Clock::time_point at;
  };
  std::vector<Call> calls;
  std::function<void()> onCall;
};

// Points a client at a loopback test server. readTimeout is in milliseconds; the 5000 default lets
// a stalled server end the test instead of hanging it.
void UseServer(TIdWhois& whois, int port, int readTimeout = 5000) {
  whois.Host = "127.0.0.1";
  whois.Port = port;
  whois.ReadTimeout = readTimeout;
}

// A fresh client has no read time-out (0), 32 KB buffers, a 16 KB line limit that raises, and no
// socket handler until its first connect.
TEST(Whois, DefaultsOfTheClient) {
  TIdWhois whois;
  EXPECT_EQ(whois.Host, "whois.internic.net");
  EXPECT_EQ(whois.Port, 43);
  EXPECT_EQ(whois.ReadTimeout, 0);
  EXPECT_EQ(whois.RecvBufferSize, 32768);
  EXPECT_EQ(whois.SendBufferSize, 32768);
  EXPECT_EQ(whois.MaxLineLength, 16384);
  EXPECT_EQ(whois.MaxLineAction, TIdMaxLineAction::maException);
  EXPECT_FALSE(whois.ASCIIFilter);
  EXPECT_EQ(whois.BoundIP, "");
  EXPECT_EQ(whois.BoundPort, 0);
  EXPECT_FALSE(whois.Connected());
  EXPECT_EQ(whois.IOHandler(), nullptr);
  EXPECT_STREQ(kWhoisRegistryServers[kWhoisRegistrySelected], "whois.arin.net");
}

// Each case starts its own server. The answer starts as "stale" to prove Query replaces it rather
// than appending, even with nothing when the server closes at once. After each query the client
// must be disconnected, with its socket handler released.
TEST(Whois, AnswerArrivesExactlyAsTheServerSentIt) {
  struct Case {
    const char* name;
    std::vector<std::string> server;
    std::string query;
    std::string expected;
  };
  const Case cases[] = {
      {"LF line ends", {"--mode", "lf"}, "198.18.0.1", AnswerText("198.18.0.1", "\n")},
      {"CR LF line ends", {"--mode", "crlf"}, "198.18.0.1", AnswerText("198.18.0.1", "\r\n")},
      {"an empty query sends exactly CR LF", {"--mode", "echo"}, "", "\r\n"},
      {"8-bit bytes pass untouched", {"--mode", "echo"}, std::string("caf\xE9 \x80\xFF\x01", 8),
       std::string("caf\xE9 \x80\xFF\x01\r\n", 10)},
      {"dripped in 5-byte pieces", {"--mode", "drip", "--size", "2000", "--chunk", "5", "--pause-ms", "1"}, "x",
       NumberedAnswer(2000)},
      {"closed at once without data", {"--mode", "close"}, "198.18.0.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhoisServerProcess server(c.server);
    TIdWhois whois;
    UseServer(whois, server.Port());
    std::string answer = "stale";
    EXPECT_NO_THROW(whois.Query(c.query, answer));
    EXPECT_EQ(answer, c.expected);
    EXPECT_FALSE(whois.Connected());
    EXPECT_EQ(whois.IOHandler(), nullptr);
  }
}

// Size first, then == instead of EXPECT_EQ, so a mismatch does not print two 20 MB strings.
TEST(Whois, TwentyMegabyteAnswerArrivesWholeAndByteExact) {
  WhoisServerProcess server({"--mode", "big"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  const std::string answer = whois.Query("198.18.0.1");
  const std::string expected = NumberedAnswer(kBigAnswerSize);
  ASSERT_EQ(answer.size(), expected.size());
  EXPECT_TRUE(answer == expected);
}

// Drives the read loop by hand instead of Query, to count how many reads brought data. 600 bytes
// in 3-byte pieces 2 ms apart should take more than 20 reads. Each read's bytes are moved out of
// InputBuffer and cleared, so none is counted twice. The 10000-round cap ends the loop if the
// connection never closes.
TEST(Whois, DrippedAnswerComesInManyChunksAndNoneIsLost) {
  WhoisServerProcess server({"--mode", "drip", "--size", "600", "--chunk", "3", "--pause-ms", "2"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  whois.Connect();
  whois.WriteLine("x");
  std::string answer;
  int chunks = 0;
  for (int round = 0; round < 10000 && whois.Connected(); ++round) {
    whois.ReadChunk();
    if (!whois.InputBuffer.empty()) ++chunks;
    answer += whois.InputBuffer;
    whois.InputBuffer.clear();
  }
  whois.Disconnect();
  EXPECT_EQ(answer, NumberedAnswer(600));
  EXPECT_GT(chunks, 20);
}

// FAIL() leaves the test, so reaching it means Query returned without raising. After the time-out,
// answer keeps the part sent before the silence, and the client is disconnected.
TEST(Whois, SilentServerEndsWithReadTimeoutAndThePartIsKept) {
  WhoisServerProcess server({"--mode", "silent"});
  TIdWhois whois;
  UseServer(whois, server.Port(), 300);
  std::string answer;
  try {
    whois.Query("198.18.0.7", answer);
    FAIL() << "no exception";
  } catch (const EIdReadTimeout& e) {
    EXPECT_STREQ(e.what(), "Read Timeout");
  }
  EXPECT_EQ(answer, PartialAnswer("198.18.0.7"));
  EXPECT_FALSE(whois.Connected());
}

// 64u << 20 is 64 MiB, above the big test answer, so that answer never hits the size limit.
// AnswerTimeLimit is in milliseconds: 300000 is shown as 300 s, while the 700 and 500 of the next
// test stay in ms.
TEST(Whois, AnswerLimitsAreGenerousByDefault) {
  TIdWhois whois;
  EXPECT_EQ(whois.MaxAnswerSize, 64u << 20);
  EXPECT_EQ(whois.AnswerTimeLimit, 300000);
  EXPECT_GT(whois.MaxAnswerSize, kBigAnswerSize);
  EXPECT_STREQ(EIdWhoisAnswerTooSlow(300000).what(),
               "Whois answer too slow: the server was still sending after 300 s; the part received is kept.");
}

// A server that streams without end or drips just inside the read time-out: the query ends at the
// limit with its own error and keeps what arrived, and the server's connection is closed.
TEST(Whois, AnswersPastTheLimitsEndWithTheirErrorAndKeepThePartReceived) {
  // tooLarge picks which error is expected. served is how many bytes the server would send in all,
  // timeLimit is in milliseconds.
  struct Case {
    const char* name;
    std::vector<std::string> server;
    int readTimeout;
    std::size_t maxAnswerSize;
    int timeLimit;
    bool tooLarge;
    std::size_t served;
  };
  // 3000000 bytes against a 1000000 limit keep exactly the first 1000000. The drip would need
  // about 2000 s at one byte per 20 ms, yet each byte lands well inside the 1000 ms read time-out,
  // so only the 700 ms total limit can end it. With a read time-out of 0 the silence likewise ends
  // only at the 500 ms limit.
  const Case cases[] = {
      {"a stream past the size limit", {"--mode", "big", "--size", "3000000"}, 5000, 1000000, 60000, true, 3000000},
      {"a byte every 20 ms, inside the read time-out",
       {"--mode", "drip", "--size", "100000", "--chunk", "1", "--pause-ms", "20"}, 1000, kWhoisMaxAnswerSize, 700,
       false, 100000},
      {"silence with no read time-out", {"--mode", "silent"}, 0, kWhoisMaxAnswerSize, 500, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhoisServerProcess server(c.server);
    TIdWhois whois;
    UseServer(whois, server.Port(), c.readTimeout);
    whois.MaxAnswerSize = c.maxAnswerSize;
    whois.AnswerTimeLimit = c.timeLimit;
    std::string answer;
    const auto start = Clock::now();
    std::string error;
    try {
      whois.Query("198.18.0.1", answer);
      ADD_FAILURE() << "no exception";
    } catch (const EIdWhoisAnswerTooLarge& e) {
      EXPECT_TRUE(c.tooLarge);
      error = e.what();
    } catch (const EIdWhoisAnswerTooSlow& e) {
      EXPECT_FALSE(c.tooLarge);
      error = e.what();
    }
    // The time covers the query alone, so the limit checks below measure just the query.
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(whois.Connected());
    if (c.tooLarge) {
      EXPECT_EQ(error, "Whois answer too large: the server sent more than 1000000 bytes; the first 1000000 are kept.");
      ASSERT_EQ(answer.size(), c.maxAnswerSize);
      EXPECT_TRUE(answer == NumberedAnswer(c.served).substr(0, c.maxAnswerSize));
    } else {
      EXPECT_EQ(error, "Whois answer too slow: the server was still sending after " + std::to_string(c.timeLimit) +
                           " ms; the part received is kept.");
      // The query must last at least the limit and end within 1.5 s after it.
      EXPECT_GE(elapsed, std::chrono::milliseconds(c.timeLimit));
      EXPECT_LT(elapsed, std::chrono::milliseconds(c.timeLimit + 1500));
      // The drip must have delivered more than 5 bytes, all an exact prefix of what the server
      // sends. The silent server yields only its partial answer.
      if (c.served > 0) {
        EXPECT_GT(answer.size(), 5u);
        EXPECT_TRUE(answer == NumberedAnswer(c.served).substr(0, answer.size()));
      } else {
        EXPECT_EQ(answer, PartialAnswer("198.18.0.1"));
      }
    }
  }
}

// The server sends part of the answer, pauses 200 ms and resets. The error keeps the number 10054
// and its two-line message, and the part already received stays in answer.
TEST(Whois, ResetMidAnswerRaisesSocketErrorAndThePartIsKept) {
  WhoisServerProcess server({"--mode", "reset", "--pause-ms", "200"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  std::string answer;
  try {
    whois.Query("198.18.0.9", answer);
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10054);
    EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
  }
  EXPECT_EQ(answer, PartialAnswer("198.18.0.9"));
  EXPECT_FALSE(whois.Connected());
}

// OnConnected reads the peer address, which shows that each spelling of localhost connects to
// 127.0.0.1.
TEST(Whois, LocalhostInAnyLetterCaseConnectsTo127001) {
  WhoisServerProcess server({"--mode", "lf"});
  for (const char* host : {"LOCALHOST", "localhost", "LocalHost", "lOcAlHoSt"}) {
    SCOPED_TRACE(host);
    TIdWhois whois;
    whois.Host = host;
    whois.Port = server.Port();
    whois.ReadTimeout = 5000;
    std::string peer;
    whois.OnConnected = [&](TIdTCPConnection& sender) { peer = sender.IOHandler()->Binding.PeerIP; };
    EXPECT_EQ(whois.Query("q"), AnswerText("q", "\n"));
    EXPECT_EQ(peer, "127.0.0.1");
  }
}

// -1 is a plain connect and 2000 a connect limited to 2000 ms. Both must fill the binding with
// both ends' addresses and a nonzero local port.
TEST(Whois, ConnectReadsBothNamesBackWithOrWithoutALimit) {
  WhoisServerProcess server({"--mode", "lf"});
  for (int timeout : {-1, 2000}) {
    SCOPED_TRACE(timeout);
    TIdWhois whois;
    UseServer(whois, server.Port());
    whois.Connect(timeout);
    const TIdSocketHandle& binding = whois.IOHandler()->Binding;
    EXPECT_EQ(binding.PeerIP, "127.0.0.1");
    EXPECT_EQ(binding.PeerPort, server.Port());
    EXPECT_EQ(binding.IP, "127.0.0.1");
    EXPECT_NE(binding.Port, 0);
    EXPECT_FALSE(whois.ClosedGracefully);
    whois.Disconnect();
  }
}

// A plain connect raises EIdSocketError and the limited one EIdConnectException, with the same
// text. The checks in each catch confirm which case raised which. Changing only the port then lets
// the same object query normally.
TEST(Whois, RefusedConnectRaisesTheSocketErrorAndTheNextQueryConnectsNormally) {
  test::RefusingPort refusing;
  WhoisServerProcess server({"--mode", "lf"});
  struct Case {
    const char* name;
    int timeout;
    bool withLimit;
  };
  for (const Case& c : {Case{"plain connect", -1, false}, Case{"connect with a limit", 2000, true}}) {
    SCOPED_TRACE(c.name);
    TIdWhois whois;
    UseServer(whois, refusing.Port());
    try {
      whois.Connect(c.timeout);
      FAIL() << "connected";
    } catch (const EIdSocketError& e) {
      EXPECT_FALSE(c.withLimit);
      EXPECT_EQ(e.LastError(), 10061);
      EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    } catch (const EIdConnectException& e) {
      EXPECT_TRUE(c.withLimit);
      EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    // The failed connect keeps its socket handler, not connected, for the next one to reuse.
    ASSERT_NE(whois.IOHandler(), nullptr);
    EXPECT_FALSE(whois.Connected());
    EXPECT_TRUE(whois.ClosedGracefully);
    whois.Port = server.Port();
    EXPECT_EQ(whois.Query("again"), AnswerText("again", "\n"));
  }
}

// Out of descriptors (one left: the socket takes it, the connect's own helpers find none) or out of
// threads (a user allowed no more processes), a timed connect fails with a socket error of the
// network layer, never a bare std::system_error. Each case runs in a child, whose limits and user
// are its own.
TEST(Whois, TimedConnectOutOfDescriptorsOrThreadsRaisesASocketError) {
  // The descriptor case runs only when this is false, and the thread case only as root, because
  // changing user needs it.
  const bool typeChecks = test::TypeChecksNeedDescriptors();
  struct Case {
    const char* what;
    std::function<bool()> exhaust;
    const char* outcome;
  };
  // Caps descriptors at 64 and opens /dev/null until open fails, then closes the last one, so
  // exactly one descriptor is free for the connect. It returns false if the cap or the close did
  // not take.
  const Case cases[] = {
      {"descriptors",
       [] {
         const rlimit limit{64, 64};
         if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
         int last = -1;
         for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) last = fd;
         return last >= 0 && close(last) == 0;
       },
       "EIdSocketError 10024"},
      {"threads",
       [] {
         // Groups, group and user are dropped in that order, since after setuid the process could
         // no longer change the other two. The process count is then capped at 1 for that user.
         const rlimit limit{1, 1};
         return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                setrlimit(RLIMIT_NPROC, &limit) == 0;
       },
       "EIdSocketError 10035"},
  };
  // The server starts in the test process before any child, so the child's limits do not touch it.
  WhoisServerProcess server({"--mode", "lf"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == std::string("descriptors") && typeChecks) continue;
    if (c.what == std::string("threads") && geteuid() != 0) continue;
    // The outcome comes back as text, so any kind of exception, or a connect that succeeded, is
    // compared as a plain string.
    const std::string outcome = test::RunInChild([&] {
      TIdWhois whois;
      UseServer(whois, server.Port());
      std::string outcome;
      if (!c.exhaust()) {
        outcome = "not exhausted";
      } else {
        try {
          whois.Connect(1000);
          outcome = "connected";
        } catch (const EIdSocketError& e) {
          outcome = "EIdSocketError " + std::to_string(e.LastError());
        } catch (const std::system_error& e) {
          outcome = std::string("std::system_error ") + e.what();
        } catch (const std::exception& e) {
          outcome = std::string("other ") + e.what();
        }
        // A client left connected after the failure adds this note, so the outcome no longer
        // matches.
        if (whois.Connected()) outcome += "; still connected";
      }
      return outcome;
    });
    EXPECT_EQ(outcome, c.outcome);
  }
}

// The timed-out query leaves no connection behind, so the same object can be pointed at another
// server and queried again.
TEST(Whois, QueryAfterAFailedQueryStartsAfresh) {
  WhoisServerProcess silent({"--mode", "silent"});
  WhoisServerProcess answering({"--mode", "crlf"});
  TIdWhois whois;
  UseServer(whois, silent.Port(), 200);
  EXPECT_THROW(whois.Query("a"), EIdReadTimeout);
  UseServer(whois, answering.Port());
  EXPECT_EQ(whois.Query("b"), AnswerText("b", "\r\n"));
}

// The second Connect raises, and the first connection, with the same local port, still carries a
// full query and answer.
TEST(Whois, ConnectWhileConnectedRaisesAndLeavesTheConnectionAlone) {
  WhoisServerProcess server({"--mode", "lf"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  whois.Connect();
  const int port = whois.IOHandler()->Binding.Port;
  try {
    whois.Connect();
    FAIL() << "no exception";
  } catch (const EIdAlreadyConnected& e) {
    EXPECT_STREQ(e.what(), "Already connected.");
  }
  EXPECT_TRUE(whois.Connected());
  EXPECT_EQ(whois.IOHandler()->Binding.Port, port);
  whois.WriteLine("still here");
  std::string answer;
  whois.ReadAll(answer);
  whois.Disconnect();
  EXPECT_EQ(answer, AnswerText("still here", "\n"));
}

// Before any connect WriteLine raises EIdNotConnected. After the server has closed, it raises
// EIdConnClosedGracefully, which is also an EIdSilentException.
TEST(Whois, WriteLineWithoutOrAfterTheConnection) {
  TIdWhois whois;
  try {
    whois.WriteLine("x");
    FAIL() << "no exception";
  } catch (const EIdNotConnected& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }

  WhoisServerProcess server({"--mode", "lf"});
  UseServer(whois, server.Port());
  whois.Connect();
  whois.WriteLine("x");
  std::string answer;
  whois.ReadAll(answer);  // ends when the server closes: the socket is closed, the handler stays
  EXPECT_TRUE(whois.ClosedGracefully);
  ASSERT_NE(whois.IOHandler(), nullptr);
  try {
    whois.WriteLine("y");
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    EXPECT_NE(dynamic_cast<const EIdSilentException*>(&e), nullptr);
  }
  whois.Disconnect();
}

TEST(Whois, WriteLineClosesTheSocketBeforeRaisingAShutDownOrResetConnection) {
  struct Case {
    const char* name;
    bool resetByPeer;  // else our own sending side is shut down
    std::vector<std::string> server;
    int number;
    const char* message;
  };
  const Case cases[] = {
      {"reset by the peer", true, {"--mode", "reset", "--pause-ms", "0"}, 10054,
       "Socket Error # 10054\r\nConnection reset by peer."},
      // A server that never resets, so that only our own shutdown can fail the send.
      {"own side shut down", false, {"--mode", "silent"}, 10058,
       "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhoisServerProcess server(c.server);
    TIdWhois whois;
    UseServer(whois, server.Port());
    whois.Connect();
    if (c.resetByPeer) {
      whois.WriteLine("q");
      // The server answers in part and resets: wait (at most 2 s) until the reset is in.
      pollfd entry{whois.IOHandler()->Binding.Handle(), POLLIN, 0};
      // Polls without blocking, up to 100 times 20 ms apart, until POLLERR shows the reset.
      // revents is cleared each round so an old result cannot end the loop.
      for (int i = 0; i < 100 && !(entry.revents & POLLERR); ++i) {
        entry.revents = 0;
        if (poll(&entry, 1, 0) <= 0 || !(entry.revents & POLLERR))
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      // Shutting our own sending side makes the next send fail locally with 10058 while the silent
      // server stays connected.
      shutdown(whois.IOHandler()->Binding.Handle(), SHUT_WR);
    }
    try {
      whois.WriteLine("again");
      FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
      EXPECT_EQ(e.LastError(), c.number);
      EXPECT_EQ(e.Message(), c.message);
    }
    // After either error the socket is closed, so a further WriteLine raises
    // EIdConnClosedGracefully.
    EXPECT_FALSE(whois.Connected());
    EXPECT_THROW(whois.WriteLine("more"), EIdConnClosedGracefully);
    whois.Disconnect();
  }
}

TEST(Whois, EventsFireAfterConnectingAndAfterDisconnecting) {
  WhoisServerProcess server({"--mode", "lf"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  std::vector<std::string> events;
  // Connected() is true inside the handler, so it fires once the connection is up, not before.
  whois.OnConnected = [&](TIdTCPConnection& sender) {
    EXPECT_EQ(&sender, &whois);
    EXPECT_TRUE(sender.Connected());
    events.push_back("connected");
  };
  whois.OnDisconnected = [&](TIdTCPConnection& sender) {
    EXPECT_EQ(&sender, &whois);
    events.push_back("disconnected");
  };
  whois.Query("q");
  // Once when the server's close is read, once more from Disconnect.
  EXPECT_EQ(events, (std::vector<std::string>{"connected", "disconnected", "disconnected"}));
}

// With the top bit cleared, 0xC1 becomes 'A' and 0xE2 becomes 'b'. 'z' and the echoed CR LF pass
// unchanged.
TEST(Whois, AsciiFilterClearsTheTopBit) {
  WhoisServerProcess server({"--mode", "echo"});
  TIdWhois whois;
  UseServer(whois, server.Port());
  whois.ASCIIFilter = true;
  EXPECT_EQ(whois.Query(std::string("\xC1\xE2z", 3)), std::string("Abz\r\n"));
}

// The classes reach EIdException through std::exception and carry fixed messages, and
// ExceptionClassName gives the class's own name.
TEST(Whois, FailureClassesDeriveFromTheNetworkTree) {
  EXPECT_NE(dynamic_cast<const EIdException*>(&static_cast<const std::exception&>(EIdAlreadyConnected())), nullptr);
  EXPECT_STREQ(EIdConnectTimeout().what(), "Connect timed out.");
  EXPECT_STREQ(EIdReadTimeout().what(), "Read Timeout");
  EXPECT_STREQ(EIdNotConnected().what(), "Not Connected");
  const EIdException& connect = EIdConnectException("m");
  EXPECT_STREQ(connect.what(), "m");
  EXPECT_EQ(ExceptionClassName(EIdConnectTimeout()), "EIdConnectTimeout");
}

// --- the anti-freeze ----------------------------------------------------------------------------

TEST(AntiFreeze, ReadWaitCallsTheHookAfterEachIdleSliceOnTheCallingThread) {
  struct Case {
    int idle;
    int readTimeout;
    bool priority;
    size_t calls;
  };
  // 1000 ms in 250 ms slices; 350 ms as 50 + 3 x 100 ms.
  for (const Case& c : {Case{250, 1000, true, 4}, Case{100, 350, false, 4}}) {
    SCOPED_TRACE(c.idle);
    WhoisServerProcess server({"--mode", "silent"});
    TIdAntiFreeze antiFreeze;
    antiFreeze.IdleTimeOut = c.idle;
    antiFreeze.ApplicationHasPriority = c.priority;
    HookRecorder hook;
    TIdWhois whois;
    UseServer(whois, server.Port(), c.readTimeout);
    std::string answer;
    const auto start = Clock::now();
    // Nothing arrives, so every slice ends idle and calls the hook, on this thread because Query
    // runs here.
    EXPECT_THROW(whois.Query("q", answer), EIdReadTimeout);
    EXPECT_EQ(answer, PartialAnswer("q"));
    ASSERT_EQ(hook.calls.size(), c.calls);
    for (const auto& call : hook.calls) {
      EXPECT_EQ(call.thread, std::this_thread::get_id());
      EXPECT_EQ(call.all, c.priority);
    }
    // The last call comes after the whole limit has been waited.
    EXPECT_GE(hook.calls.back().at - start, std::chrono::milliseconds(c.readTimeout - 20));
    // Calls follow each other a slice apart.
    const auto gap = hook.calls[2].at - hook.calls[1].at;
    EXPECT_GE(gap, std::chrono::milliseconds(c.idle - 10));
    EXPECT_LT(gap, std::chrono::milliseconds(c.idle + 400));
  }
}

TEST(AntiFreeze, DataArrivingEndsTheWaitWithoutProcessingMessages) {
  WhoisServerProcess server({"--mode", "crlf"});
  TIdAntiFreeze antiFreeze;
  // Long slices, so that only a wait in which nothing arrived could reach the hook.
  antiFreeze.IdleTimeOut = 2000;
  HookRecorder hook;
  TIdWhois whois;
  // A read time-out of 0 leaves the wait unlimited, so only arriving data can end each wait, well
  // before its 2000 ms slice.
  UseServer(whois, server.Port(), 0);
  EXPECT_EQ(whois.Query("q"), AnswerText("q", "\r\n"));
  EXPECT_TRUE(hook.calls.empty());
}

TEST(AntiFreeze, ATricklingAnswerStillGivesTheHookATurnEverySlice) {
  // 3 bytes every 20 ms for about 2 s: every wait ends with data inside its first slice.
  WhoisServerProcess server({"--mode", "drip", "--size", "300", "--chunk", "3", "--pause-ms", "20"});
  TIdAntiFreeze antiFreeze;
  HookRecorder hook;
  TIdWhois whois;
  UseServer(whois, server.Port());
  const auto start = Clock::now();
  EXPECT_EQ(whois.Query("q"), NumberedAnswer(300));
  const auto took = Clock::now() - start;
  // Counts 250 ms slices in the time taken, with IdleTimeOut left at its default. The 100 pieces
  // 20 ms apart must take at least 1 s.
  const auto slices = static_cast<size_t>(took / std::chrono::milliseconds(250));
  ASSERT_GE(slices, 4u);
  // About one turn per slice (a busy machine may stretch a pause into an idle slice of its own).
  EXPECT_GE(hook.calls.size(), slices / 2);
}

// The recorder is installed on this thread. The query on the other thread times out normally
// without reaching the hook, and after Active is set to false even this thread's query does not
// reach it.
TEST(AntiFreeze, NeverCalledOnAnotherThreadNorWhenOffOrGone) {
  WhoisServerProcess server({"--mode", "silent"});
  HookRecorder hook;  // this thread is the user-interface thread

  {
    TIdAntiFreeze antiFreeze;
    std::string otherThreadAnswer;
    bool timedOut = false;
    std::thread other([&] {
      TIdWhois whois;
      UseServer(whois, server.Port(), 600);
      try {
        whois.Query("q", otherThreadAnswer);
      } catch (const EIdReadTimeout&) {
        timedOut = true;
      }
    });
    other.join();
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(otherThreadAnswer, PartialAnswer("q"));

    antiFreeze.Active = false;
    TIdWhois whois;
    UseServer(whois, server.Port(), 600);
    EXPECT_THROW(whois.Query("q"), EIdReadTimeout);
  }
  {
    // The newest instance is the active one; destroying it switches the feature off.
    TIdAntiFreeze older;
    auto newer = std::make_unique<TIdAntiFreeze>();
    older.Active = false;
    // Switching the older instance off does not affect the newer one.
    EXPECT_TRUE(TIdAntiFreeze::ShouldUse());
    newer.reset();
    EXPECT_FALSE(TIdAntiFreeze::ShouldUse());
    TIdWhois whois;
    UseServer(whois, server.Port(), 600);
    EXPECT_THROW(whois.Query("q"), EIdReadTimeout);
  }
  // None of the three queries reached the hook.
  EXPECT_TRUE(hook.calls.empty());
}

// The hook starts a second query on the same client while the first is waiting. Each such attempt
// must raise EIdAlreadyConnected, and the first query still ends with its own time-out and partial
// answer.
TEST(AntiFreeze, AQueryStartedFromTheHookFailsAtOnceAndTheFirstContinues) {
  WhoisServerProcess server({"--mode", "silent"});
  TIdAntiFreeze antiFreeze;
  HookRecorder hook;
  TIdWhois whois;
  UseServer(whois, server.Port(), 600);
  std::vector<std::string> nested;
  hook.onCall = [&] {
    try {
      whois.Query("nested");
      nested.push_back("answered");
    } catch (const EIdAlreadyConnected& e) {
      nested.push_back(e.what());
    }
  };
  std::string answer;
  EXPECT_THROW(whois.Query("first", answer), EIdReadTimeout);
  EXPECT_EQ(answer, PartialAnswer("first"));
  // The hook must have run, or the loop below would check nothing.
  ASSERT_FALSE(nested.empty());
  for (const std::string& result : nested) EXPECT_EQ(result, "Already connected.");
}

TEST(AntiFreeze, ConnectOnTheUserInterfaceThreadUsesTheLimitedConnect) {
  // A refused connect through the connect thread comes back as EIdConnectException; a plain connect
  // would raise EIdSocketError.
  test::RefusingPort refusing;
  TIdAntiFreeze antiFreeze;
  HookRecorder hook;
  TIdWhois whois;
  UseServer(whois, refusing.Port());
  // Both a connect with no argument and Connect(0) take the limited path while the anti-freeze is
  // active on this thread.
  EXPECT_THROW(whois.Connect(), EIdConnectException);
  EXPECT_THROW(whois.Connect(0), EIdConnectException);
}

}  // namespace
