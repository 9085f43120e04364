// Traces under load, in the lab: many traces one after another in one process over one trace
// session (tests/tools/trace_soak), with what the process holds counted before and after each.
// (Two zentiq-trace processes tracing at once: trace_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_dns_support.h"
#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kSoakProgram = std::string(ZT_BIN_DIR) + "/trace_soak";

using lab::kTargetName;
using lab::NamedChain;
using lab::RouterName;

json RunForJson(const lab::Lab& lab, const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  lab::RunOptions options;
  options.timeout = limit;
  return lab::RunForJson(lab, argv, options);
}

std::string Figures(const json& holdings) {
  return std::to_string(holdings["threads"].get<int>()) + " threads, " +
         std::to_string(holdings["descriptors"].get<int>()) + " descriptors, " +
         std::to_string(holdings["rss_kb"].get<long>()) + " kB resident";
}

class LoadLab : public lab::LabTest {};

TEST_F(LoadLab, TwoHundredTracesInOneProcessAllRightAndNothingGrows) {
  lab::Lab lab(NamedChain(3));
  const std::string dns = lab::StartLabDns(lab);
  std::vector<std::string> argv = {kSoakProgram, "load", "200", dns, lab.TargetAddress()};
  for (int k = 1; k <= 3; ++k) argv.push_back(lab.RouterAddress(k) + "=" + RouterName(k));
  argv.push_back(lab.TargetAddress() + "=" + kTargetName);
  const json out = RunForJson(lab, argv, 150s);
  ASSERT_TRUE(out.contains("after")) << out;
  EXPECT_EQ(out["right"], 200) << out["wrong"];

  const json& before = out["before"];
  const json& first = out["after_first"];
  const json& after = out["after"];
  std::cout << "200 traces in " << out["seconds"].get<double>() << " s; before: " << Figures(before)
            << "; after the first: " << Figures(first) << "; after the last: " << Figures(after) << std::endl;
  // Every trace thread is joined and every socket closed, after one trace as after two hundred.
  EXPECT_EQ(after["threads"], before["threads"]);
  EXPECT_EQ(first["descriptors"], before["descriptors"]);
  EXPECT_EQ(after["descriptors"], before["descriptors"]);
  // Memory: what the first trace set up is reused. A leak of a single receive buffer per hop
  // thread would add 6 MB over the 199 later traces. A sanitizer's allocator holds freed memory
  // back for a while (and reports real leaks itself at exit), so there only the counts above hold.
  if (!out["sanitized"].get<bool>()) {
    EXPECT_LT(after["rss_kb"].get<long>() - first["rss_kb"].get<long>(), 2048) << Figures(first) << " -> " << Figures(after);
  }
}

// Threads and descriptors before and after each kind of trace end, in one process: a trace that
// completes, one that cannot start (its target has no address), and one cancelled while a
// silent router keeps hop threads waiting on their sockets.
TEST_F(LoadLab, CompletedFailedAndCancelledTracesLeaveNoThreadOrDescriptor) {
  lab::LabScenario scenario = NamedChain(3);
  scenario.routers[1].silent = true;  // r2
  lab::Lab lab(scenario);
  const std::string dns = lab::StartLabDns(lab);
  const json out = RunForJson(
      lab, {kSoakProgram, "leaks", dns, lab.RouterAddress(1), "nowhere.lab.test", lab.TargetAddress()}, 60s);
  ASSERT_TRUE(out.contains("cases")) << out;
  ASSERT_EQ(out["cases"].size(), 3u);
  const std::vector<std::pair<std::string, int>> expected = {{"trace", 0}, {"failed", 3}, {"cancelled", 1}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const json& c = out["cases"][i];
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(c["kind"], expected[i].first);
    EXPECT_EQ(c["finish_status"], expected[i].second);
    EXPECT_EQ(c["after"]["threads"], c["before"]["threads"]);
    EXPECT_EQ(c["after"]["descriptors"], c["before"]["descriptors"]);
    std::cout << c["kind"].get<std::string>() << ": before " << Figures(c["before"]) << "; after "
              << Figures(c["after"]) << std::endl;
  }
  EXPECT_EQ(out["cases"][0]["rows"], 1);  // r1 traced: its own row
  EXPECT_EQ(out["cases"][1]["rows"], 0);
  EXPECT_GE(out["cases"][2]["rows"], 1);  // r1 had answered before the cancel
}

}  // namespace
