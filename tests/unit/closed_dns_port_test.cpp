// A DNS server address whose port is closed, given to the real zentiq-trace: the host answers each
// query at once with ICMP port unreachable, so `query` and the hop lookups of a trace fail at once
// with the refusal, instead of waiting out their time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/icmp_socket.h"
#include "tests/support/loopback.h"
#include "tests/support/program_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kRefusal[] = "Socket Error # 10061\r\nConnection refused.";

std::string ClosedDnsServer() {
  const int closed = test::FreeUdpAndTcpPort();
  EXPECT_NE(closed, 0);
  return "127.0.0.1:" + std::to_string(closed);
}

TEST(ClosedDnsPort, QueryPrintsTheRefusalAndExits1BeforeItsTimeOut) {
  const auto start = Clock::now();
  const ProgramRun run = RunZentiqTrace({"query", "-s", ClosedDnsServer(), "--timeout", "5000", "-t", "PTR", "198.18.0.1"});
  const auto took = Clock::now() - start;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string(kRefusal) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_LT(took, 4s);
}

// One hop, 127.0.0.1 itself: its lookup is refused three times, so it is named "unknown" and the
// log says why, and the trace ends without waiting for any lookup time-out.
TEST(ClosedDnsPort, LoopbackTraceReportsTheRefusedLookupAtOnce) {
  if (AvailableIcmpSocketKind() == TIcmpSocketKind::None) GTEST_SKIP() << IcmpPermissionAdvice();
  const auto start = Clock::now();
  const ProgramRun run = RunZentiqTrace({"--json", "--dns", ClosedDnsServer(), "127.0.0.1"});
  const auto took = Clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(out.contains("rows")) << run.out;
  ASSERT_EQ(out["rows"].size(), 1u) << out.dump();
  EXPECT_EQ(out["rows"][0]["host"], "unknown") << out.dump();
  std::vector<std::string> errors;
  for (const nlohmann::json& line : out["log"])
    if (line["type"] == 3) errors.push_back(line["text"]);
  ASSERT_EQ(errors.size(), 1u) << out.dump();
  // The target's row is looked up under its own slot's number.
  EXPECT_TRUE(errors[0].starts_with("Failed to resolve Hop#")) << errors[0];
  EXPECT_TRUE(errors[0].ends_with(" (" + std::string(kRefusal) + ")")) << errors[0];
  // Three refused attempts take no time; three timed-out ones took 9 s.
  EXPECT_LT(took, 4s);
}

}  // namespace
