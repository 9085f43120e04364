#pragma once
// Runs zentiq-trace as a real program for a test and collects what it prints.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

struct ProgramRun {
  int status = -1;  // -1 when it had to be killed
  std::string out;
  std::string err;
};

// Runs zentiq-trace with the arguments, collecting both outputs; killed after 20 s. `prefix` runs
// it through another command that execs it (e.g. {"setpriv", "--reuid=65534", ...}).
inline ProgramRun RunZentiqTrace(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(std::string(ZT_BIN_DIR) + "/zentiq-trace");
  argv.insert(argv.end(), args.begin(), args.end());
  test::ProcessOptions options;
  options.timeout = std::chrono::seconds(20);
  test::ProcessResult result = test::RunProcess(argv, options);
  EXPECT_FALSE(result.timedOut) << argv.back();
  return {result.timedOut ? -1 : result.exitStatus, std::move(result.out), std::move(result.err)};
}
