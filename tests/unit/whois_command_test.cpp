// zentiq-trace whois, run as a real program against the real test whois server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/program_run.h"
#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"

namespace {

using namespace whois_answers;

// Runs the built program as a child process against a server that ends lines with CR LF. Standard
// output must equal the answer byte for byte, CR LF included, with nothing on standard error. The
// server is named "LocalHost" to show that mixed letter case still connects.
TEST(WhoisCommand, PrintsTheAnswerByteForByte) {
  WhoisServerProcess server({"--mode", "crlf"});
  ProgramRun run = RunZentiqTrace({"whois", "-s", "LocalHost", "-p", std::to_string(server.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, AnswerText("198.18.0.1", "\r\n"));
  EXPECT_EQ(run.err, "");
}

// An IPv6 address is a query like any other: it goes to the server as typed.
TEST(WhoisCommand, AnIPv6AddressIsAskedAsTyped) {
  // One server serves both queries, each from a fresh run of the program, and each must succeed
  // with the answer for exactly that text.
  WhoisServerProcess server({"--mode", "crlf"});
  for (const char* query : {"2001:db8::1", "2001:2:0:3::2"}) {
    ProgramRun run = RunZentiqTrace({"whois", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), query});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, AnswerText(query, "\r\n"));
  }
}

// The size is asserted first, so a short answer is reported by its length. EXPECT_TRUE on ==
// avoids EXPECT_EQ printing two 20 MB strings on a mismatch.
TEST(WhoisCommand, TwentyMegabyteAnswerIsPrintedWhole) {
  WhoisServerProcess server({"--mode", "big"});
  ProgramRun run = RunZentiqTrace({"whois", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "q"});
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), kBigAnswerSize);
  EXPECT_TRUE(run.out == NumberedAnswer(kBigAnswerSize));
}

// Each failure still prints what arrived on standard output and the error text on standard error,
// and exits with status 1. The silent server gets a short time-out. The resetting one gets a long
// time-out, so the reset, not a time-out, ends the read; its message keeps its inner CR LF.
TEST(WhoisCommand, FailuresPrintThePartReceivedAndTheErrorAndExit1) {
  struct Case {
    std::vector<std::string> server;
    std::string timeout;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--mode", "silent"}, "300", PartialAnswer("q"), "Read Timeout\n"},
      {{"--mode", "reset"}, "5000", PartialAnswer("q"), "Socket Error # 10054\r\nConnection reset by peer.\n"},
  };
  for (const Case& c : cases) {
    // The trace shows the mode, the second element of the server arguments.
    SCOPED_TRACE(c.server[1]);
    WhoisServerProcess server(c.server);
    ProgramRun run = RunZentiqTrace({"whois", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "--timeout", c.timeout, "q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(WhoisCommand, JsonCarriesServerAndAnswerOrTheError) {
  WhoisServerProcess server({"--mode", "echo"});
  ProgramRun run = RunZentiqTrace({"whois", "--json", "-s", "127.0.0.1", "-p", std::to_string(server.Port()), "caf\xE9"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"answer\":\"caf\\u00e9\\r\\n\",\"server\":\"127.0.0.1\"}\n");

  // On failure the JSON carries the exception class name and its message in place of an answer,
  // and the status is still 1.
  WhoisServerProcess silent({"--mode", "silent"});
  run = RunZentiqTrace({"whois", "--json", "--timeout", "200", "-s", "127.0.0.1", "-p", std::to_string(silent.Port()), "q"});
  EXPECT_EQ(run.status, 1);
  const auto error = nlohmann::json::parse(run.out);
  EXPECT_EQ(error["error"], "EIdReadTimeout");
  EXPECT_EQ(error["message"], "Read Timeout");
}

// The first server answers only with a referral to the registry. With --follow the registry's
// answer is printed, and standard error names the server that gave it.
TEST(WhoisCommand, FollowGoesOnToTheRegistryAndSaysWhichServerAnswered) {
  WhoisServerProcess registry({"--mode", "crlf"});
  const std::string registryName = "127.0.0.1:" + std::to_string(registry.Port());
  WhoisServerProcess iana({"--mode", "refer", "--refer", registryName});
  const std::string ianaName = "127.0.0.1:" + std::to_string(iana.Port());
  ProgramRun run = RunZentiqTrace({"whois", "--follow", "-s", "127.0.0.1", "-p", std::to_string(iana.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, AnswerText("198.18.0.1", "\r\n"));
  EXPECT_EQ(run.err, "Answered by " + registryName + "\n");

  // With --json, "chain" lists each server asked, in order, with its own answer, and "problem" is
  // absent when the chain ended well.
  run = RunZentiqTrace({"whois", "--follow", "--json", "-s", "127.0.0.1", "-p", std::to_string(iana.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 0);
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["server"], registryName);
  EXPECT_EQ(out["answer"], AnswerText("198.18.0.1", "\r\n"));
  ASSERT_EQ(out["chain"].size(), 2u);
  EXPECT_EQ(out["chain"][0]["server"], ianaName);
  EXPECT_EQ(out["chain"][0]["answer"], ReferralAnswer("198.18.0.1", registryName));
  EXPECT_FALSE(out.contains("problem"));
}

// When the referred server never answers, the referral itself is what is printed. Standard error
// first names the server that answered, then the failed referral with its reason, and the status
// is 1.
TEST(WhoisCommand, FollowToAServerThatNeverAnswersPrintsTheReferralAndTheReasonAndExits1) {
  WhoisServerProcess silent({"--mode", "silent"});
  const std::string silentName = "127.0.0.1:" + std::to_string(silent.Port());
  WhoisServerProcess iana({"--mode", "refer", "--refer", silentName});
  const std::string ianaName = "127.0.0.1:" + std::to_string(iana.Port());
  ProgramRun run = RunZentiqTrace(
      {"whois", "--follow", "--timeout", "300", "-s", "127.0.0.1", "-p", std::to_string(iana.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, ReferralAnswer("198.18.0.1", silentName));
  EXPECT_EQ(run.err, "Answered by " + ianaName + "\nWhois referral from " + ianaName + " to " + silentName +
                         " failed: Read Timeout\n");

  // In JSON the shown server falls back to the referring one, while the chain's second entry still
  // carries what the silent server sent before the time-out.
  run = RunZentiqTrace({"whois", "--follow", "--json", "--timeout", "300", "-s", "127.0.0.1", "-p",
                        std::to_string(iana.Port()), "198.18.0.1"});
  EXPECT_EQ(run.status, 1);
  const auto out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["server"], ianaName);
  EXPECT_EQ(out["chain"][1]["answer"], PartialAnswer("198.18.0.1"));
  EXPECT_EQ(out["problem"], "Whois referral from " + ianaName + " to " + silentName + " failed: Read Timeout");
}

// A missing query, port 70000 and a negative time-out are usage errors: status 2 and nothing on
// standard output. The last argument labels each failure.
TEST(WhoisCommand, UsageErrorsExit2) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"whois"}, {"whois", "-p", "70000", "q"}, {"whois", "--timeout", "-5", "q"}}) {
    ProgramRun run = RunZentiqTrace(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
