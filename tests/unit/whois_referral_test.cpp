// Following whois referrals: the referral lines read from answers, and chains of real test whois
// server processes on loopback (followed, looping, too long, ending at a server that never answers
// or is not there).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/whois_referral.h"
#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"

namespace {

using namespace whois_answers;

TEST(WhoisReferral, ReferralLines) {
  struct Case {
    std::string answer;
    std::string server;  // Text(), empty for none
  };
  const Case cases[] = {
      {"% IANA WHOIS server\n\nrefer:        whois.ripe.net\n\ninetnum: 193.0.0.0 - 193.255.255.255\n", "whois.ripe.net"},
      {"REFER: Whois.Example.NET:4343\r\n", "Whois.Example.NET:4343"},
      {"refer: 127.0.0.1:43\n", "127.0.0.1"},
      {"NetRange: 198.18.0.0\nReferralServer:  whois://whois.ripe.net\n", "whois.ripe.net"},
      {"ReferralServer: whois://whois.lacnic.net:43/\n", "whois.lacnic.net"},
      {"whois:        whois.ripe.net\n", ""},                  // names the server, does not refer
      {"ReferralServer: rwhois://rwhois.example.net:4321\n", ""},
      {"refer: whois.ripe.net:0\n", ""},
      {"refer: whois.ripe.net:65536\n", ""},
      {"refer: whois.ripe.net:\n", ""},
      {"refer: -x.example\n", ""},
      {"refer: who is\n", ""},
      {"refer:\n", ""},
      {std::string("refer: a\0b\n", 11), ""},
      {"refer: first.example\nrefer: second.example\n", "first.example"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const auto server = WhoisReferralOf(c.answer);
    EXPECT_EQ(server ? server->Text() : "", c.server) << c.answer;
  }
  // Same compares host names without regard to letter case, but ports exactly.
  EXPECT_TRUE((TWhoisServer{"Whois.RIPE.net", 43}.Same(TWhoisServer{"whois.ripe.net", 43})));
  EXPECT_FALSE((TWhoisServer{"whois.ripe.net", 43}.Same(TWhoisServer{"whois.ripe.net", 44})));
}

// Names a loopback test server as Text() would print it, both for the referrals given to the
// servers and for the expected results.
std::string Local(int port) { return "127.0.0.1:" + std::to_string(port); }

// Starts at the loopback server on port. If FollowWhois throws, partial holds what that server
// sent first. The read time-out is in milliseconds.
TWhoisFollowed Follow(int port, std::string& partial, int readTimeoutMs = 5000) {
  TIdWhois client;
  client.ReadTimeout = readTimeoutMs;
  return FollowWhois(client, {"127.0.0.1", port}, "198.18.0.1", partial);
}

// Answers holds one entry per server asked, in order. Shown() gives the last one, the registry's,
// and Problem stays empty.
TEST(WhoisReferral, AChainOfTwoServersIsFollowedToTheRegistry) {
  WhoisServerProcess registry({"--mode", "lf"});
  WhoisServerProcess iana({"--mode", "refer", "--refer", Local(registry.Port())});
  std::string partial;
  const TWhoisFollowed followed = Follow(iana.Port(), partial);
  EXPECT_EQ(followed.Problem, "");
  ASSERT_EQ(followed.Answers.size(), 2u);
  EXPECT_EQ(followed.Answers[0].Server.Text(), Local(iana.Port()));
  EXPECT_EQ(followed.Answers[0].Answer, ReferralAnswer("198.18.0.1", Local(registry.Port())));
  EXPECT_EQ(followed.Shown().Server.Text(), Local(registry.Port()));
  EXPECT_EQ(followed.Shown().Answer, AnswerText("198.18.0.1", "\n"));
}

// chain[0] answers plainly. Each later server refers to the one before it, and the query starts at
// chain[4], the last one.
TEST(WhoisReferral, OverlongChainsStopWithTheLastAnswerShown) {
  // Built from the end: each server refers to the one started before it. Five servers make four
  // referrals, one more than followed.
  std::vector<std::unique_ptr<WhoisServerProcess>> chain;
  chain.push_back(std::make_unique<WhoisServerProcess>(std::vector<std::string>{"--mode", "lf"}));
  for (int i = 0; i < 4; ++i)
    chain.push_back(std::make_unique<WhoisServerProcess>(
        std::vector<std::string>{"--mode", "refer", "--refer", Local(chain.back()->Port())}));
  std::string partial;
  const TWhoisFollowed followed = Follow(chain.back()->Port(), partial);
  // Three referrals are followed, so chain[4] down to chain[1] are asked and chain[0] never is.
  // Reaching the limit is not a failure, so LastFailed stays false and chain[1]'s referral answer
  // is the one shown.
  ASSERT_EQ(followed.Answers.size(), 4u);
  EXPECT_FALSE(followed.LastFailed);
  EXPECT_EQ(followed.Problem, "Whois referral limit: " + Local(chain[1]->Port()) + " refers to " +
                                  Local(chain[0]->Port()) + ", past 3 referrals; its answer is shown.");
  EXPECT_EQ(followed.Shown().Server.Text(), Local(chain[1]->Port()));
}

TEST(WhoisReferral, LoopsAreRefused) {
  // A refers to B (named in a file written once B runs), B refers back to A.
  const std::string file = testing::TempDir() + "zt-whois-refer-" + std::to_string(getpid());
  WhoisServerProcess a({"--mode", "refer", "--refer", "@" + file});
  WhoisServerProcess b({"--mode", "refer", "--refer", Local(a.Port())});
  std::FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "LocalHost:%d\n", b.Port());
  std::fclose(out);
  std::string partial;
  const TWhoisFollowed followed = Follow(a.Port(), partial);
  std::remove(file.c_str());
  // A and B are each asked once. B's referral back to A is not followed, and B's answer, a
  // referral to A, is shown.
  ASSERT_EQ(followed.Answers.size(), 2u);
  EXPECT_EQ(followed.Problem, "Whois referral loop: LocalHost:" + std::to_string(b.Port()) + " refers to " +
                                  Local(a.Port()) + ", which was asked already; its answer is shown.");
  EXPECT_EQ(followed.Shown().Answer, ReferralAnswer("198.18.0.1", Local(a.Port())));

  // A server that refers to itself, by another spelling of its name.
  WhoisServerProcess self({"--mode", "refer", "--refer", "@" + file});
  out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "127.0.0.1:%d\n", self.Port());
  std::fclose(out);
  // Only one server is asked: its referral points at the server already asked, so the loop is
  // caught before a second query.
  const TWhoisFollowed selfLoop = Follow(self.Port(), partial);
  std::remove(file.c_str());
  EXPECT_EQ(selfLoop.Answers.size(), 1u);
  EXPECT_NE(selfLoop.Problem.find("Whois referral loop"), std::string::npos) << selfLoop.Problem;
}

// The referred server either stays silent or does not exist. In both cases the referral answer is
// shown, LastFailed is set, and Problem names both servers and the failure.
TEST(WhoisReferral, AReferredServerThatFailsKeepsWhatCameBefore) {
  struct Case {
    std::vector<std::string> server;  // empty: a port nobody listens on
    std::string failure;
  };
  const Case cases[] = {
      {{"--mode", "silent"}, "Read Timeout"},
      {{}, "Socket Error # 10061\r\nConnection refused."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WhoisServerProcess> referred;
    int port = 1;  // reserved, nobody listens there
    if (!c.server.empty()) {
      referred = std::make_unique<WhoisServerProcess>(c.server);
      port = referred->Port();
    }
    WhoisServerProcess iana({"--mode", "refer", "--refer", Local(port)});
    std::string partial;
    // A 300 ms read time-out keeps the silent case short.
    const TWhoisFollowed followed = Follow(iana.Port(), partial, 300);
    ASSERT_EQ(followed.Answers.size(), 2u) << c.failure;
    EXPECT_TRUE(followed.LastFailed);
    EXPECT_EQ(followed.Problem,
              "Whois referral from " + Local(iana.Port()) + " to " + Local(port) + " failed: " + c.failure);
    EXPECT_EQ(followed.Shown().Answer, ReferralAnswer("198.18.0.1", Local(port)));
    // The failed server still gets its own entry: what the silent one sent before the time-out, or
    // nothing when the connect was refused.
    EXPECT_EQ(followed.Answers[1].Answer, c.server.empty() ? "" : PartialAnswer("198.18.0.1"));
  }
}

// When the first server fails there is no earlier answer to fall back on, so FollowWhois throws as
// a single query would. partial still receives what arrived before the time-out.
TEST(WhoisReferral, AFirstServerThatFailsRaisesAsAPlainQuery) {
  WhoisServerProcess silent({"--mode", "silent"});
  std::string partial;
  EXPECT_THROW(Follow(silent.Port(), partial, 300), std::exception);
  EXPECT_EQ(partial, PartialAnswer("198.18.0.1"));
}

}  // namespace
