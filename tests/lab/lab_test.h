#pragma once
// What the lab's GoogleTest files share: a fixture that skips where the lab cannot be built, and a
// run of a program that must end cleanly with one JSON object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"

namespace lab {

// Skipped, with the reason, where no lab can be built (no root, no `ip`...).
class LabTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string reason = Lab::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

// Runs a program in the client namespace and reads the one JSON object it prints. It must end in
// time with status 0 and, in a sanitizer build, without a sanitizer's report.
inline nlohmann::json RunForJson(const Lab& lab, const std::vector<std::string>& argv, const RunOptions& options) {
  CommandResult result = lab.RunInClient(argv, options);
  EXPECT_FALSE(result.timedOut) << argv[0];
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
  nlohmann::json out = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(out.is_discarded()) << result.out << result.err;
  return out;
}

}  // namespace lab
