// zentiq-trace's AS options refused before anything is sent: a zone that is not a host name, and
// --asn-zone without -z.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

TEST(AsnOptions, BadUsesExit2WithAClearMessageAndNoOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--asn-zone", "asn.lab.test", "198.18.0.1"}, "--asn-zone requires --asn"},
      {{"-z", "--asn-zone", "bad zone", "198.18.0.1"}, "--asn-zone needs a host name such as asn.example.net: bad zone"},
      {{"-z", "--asn-zone", ".lab.test", "198.18.0.1"}, "--asn-zone needs a host name"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunZentiqTrace(c.args);
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_EQ(run.out, "") << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
