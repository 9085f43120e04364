// The figures of a watched hop: each one against its definition, computed here the plain way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/hop_stats.h"

namespace {

// Sends and answers every round trip in order, from `address`.
void Reply(THopStats& stats, const std::vector<double>& roundTrips, const std::string& address = "198.18.1.1") {
  // Each round trip becomes one probe answered at once; the cycle passed is Sent() minus one, the
  // probe just sent, since cycles count from 0 as the tests below number them.
  for (double roundTrip : roundTrips) {
    stats.ProbeSent();
    stats.ReplyArrived(stats.Sent() - 1, roundTrip, address);
  }
}

// Gives the sample standard deviation with the n − 1 divisor, taken from deviations around a mean
// found first, so the large common offset cancels before anything is squared; callers pass two or
// more values, since one would make the divisor zero.
double TwoPassStDev(const std::vector<double>& values) {
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  double squares = 0;
  for (double value : values) squares += (value - mean) * (value - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// Loss is lost over replied plus lost, and probes still in flight (sent minus replied minus lost)
// count on neither side: with 10 sent, 6 replied and 2 lost, 2 of 8 settled is 25 percent with 2
// in flight, and with nothing settled the figure is 0.
TEST(HopStats, LossCountsOnlySettledProbesNotThoseStillWaiting) {
  struct Case {
    int sent, replied, lost;
    uint64_t inFlight;
    double loss;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},           // nothing sent
      {3, 0, 0, 3, 0},           // all waiting: none lost yet
      {4, 1, 1, 2, 50},          // two settled, one of them lost
      {10, 6, 2, 2, 25},         // the waiting two do not count either way
      {5, 0, 5, 0, 100},         // a silent hop
  };
  for (const Case& c : cases) {
    THopStats stats;
    for (int i = 0; i < c.sent; ++i) stats.ProbeSent();
    for (int i = 0; i < c.replied; ++i) stats.ReplyArrived(static_cast<uint64_t>(i), 10, "198.18.1.1");
    // Losses take the cycles right after the replied ones, so no cycle is both answered and lost
    // and the remainder stay in flight.
    for (int i = 0; i < c.lost; ++i) stats.ProbeLost(static_cast<uint64_t>(c.replied + i));
    SCOPED_TRACE(std::to_string(c.sent) + " sent, " + std::to_string(c.replied) + " replied, " + std::to_string(c.lost) + " lost");
    EXPECT_EQ(stats.Sent(), static_cast<uint64_t>(c.sent));
    EXPECT_EQ(stats.Received(), static_cast<uint64_t>(c.replied));
    EXPECT_EQ(stats.InFlight(), c.inFlight);
    EXPECT_DOUBLE_EQ(stats.LossPercent(), c.loss);
  }
}

TEST(HopStats, RoundTripFiguresMatchATwoPassComputation) {
  // Large values with a small spread: the naive sum-of-squares formula loses every digit here.
  std::vector<double> values;
  // Because 7919 shares no factor with 1000, i * 7919 % 1000 hits each remainder 0..999 once in
  // shuffled order, giving 1000 distinct values from 1e6 to 1e6 + 9.99 (i = 1 gives 1e6 + 9.19).
  for (int i = 0; i < 1000; ++i) values.push_back(1e6 + (i * 7919 % 1000) / 100.0);
  THopStats stats;
  Reply(stats, values);
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  EXPECT_NEAR(stats.AvgMs(), mean, 1e-6);
  EXPECT_NEAR(stats.StDevMs(), TwoPassStDev(values), 1e-6 * TwoPassStDev(values));
  EXPECT_DOUBLE_EQ(stats.BestMs(), *std::min_element(values.begin(), values.end()));
  EXPECT_DOUBLE_EQ(stats.WorstMs(), *std::max_element(values.begin(), values.end()));
  EXPECT_DOUBLE_EQ(stats.LastMs(), values.back());

  THopStats few;
  Reply(few, {5.5});
  EXPECT_EQ(few.StDevMs(), 0) << "one reply has no spread";
  Reply(few, {7.5});
  // For 5.5 and 7.5 the mean is 6.5, the squared deviations sum to 2 and divide by 1, so the
  // spread is the square root of 2.
  EXPECT_NEAR(few.StDevMs(), TwoPassStDev({5.5, 7.5}), 1e-12);
}

TEST(HopStats, JitterIsTheMeanAndWorstChangeBetweenConsecutiveReplies) {
  THopStats stats;
  stats.ProbeSent();
  stats.ReplyArrived(0, 10, "198.18.1.1");
  EXPECT_EQ(stats.JitterMs(), 0) << "one reply has no predecessor";
  stats.ProbeSent();
  stats.ProbeLost(1);  // a loss between two replies: jitter compares the replies around it
  // These replies take cycles 2 to 5; the lost cycle 1 adds no term, so the first change is
  // measured from the reply of 10.
  Reply(stats, {14, 11, 11, 20});
  // |14-10|, |11-14|, |11-11|, |20-11|
  EXPECT_DOUBLE_EQ(stats.JitterMs(), (4.0 + 3 + 0 + 9) / 4);
  EXPECT_DOUBLE_EQ(stats.WorstJitterMs(), 9);
}

TEST(HopStats, HistoryKeepsTheNewestResultsOldestFirstAndTotalsGoOn) {
  THopStats stats(4);
  // Cycles 0, 3, 6 and 9 are lost, so 6 of 10 replied, and a four-slot history ends holding cycles
  // 6 to 9.
  for (uint64_t cycle = 0; cycle < 10; ++cycle) {
    stats.ProbeSent();
    if (cycle % 3 == 0)
      stats.ProbeLost(cycle);
    else
      stats.ReplyArrived(cycle, static_cast<double>(cycle), "198.18.1.1");
  }
  const TProbeHistory& history = stats.History();
  ASSERT_EQ(history.Size(), 4u);
  EXPECT_EQ(history.Capacity(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t cycle = 6 + i;
    SCOPED_TRACE(cycle);
    EXPECT_EQ(history.At(i).Cycle, cycle);
    EXPECT_EQ(history.At(i).Replied, cycle % 3 != 0);
    // A lost cycle stores a round trip of 0, and round trips are kept as float.
    EXPECT_FLOAT_EQ(history.At(i).RoundTripMs, cycle % 3 == 0 ? 0.0f : static_cast<float>(cycle));
  }
  EXPECT_THROW(history.At(4), std::out_of_range);
  EXPECT_EQ(stats.Sent(), 10u);
  EXPECT_EQ(stats.Lost(), 4u);
  EXPECT_EQ(stats.Received(), 6u);

  // A history not yet full indexes from its first push; the braced fields are cycle, replied and
  // round trip.
  TProbeHistory partly(5);
  partly.Push({1, true, 2});
  partly.Push({2, false, 0});
  ASSERT_EQ(partly.Size(), 2u);
  EXPECT_EQ(partly.At(0).Cycle, 1u);
  EXPECT_EQ(partly.At(1).Cycle, 2u);
}

TEST(HopStats, RespondersAreCountedAndTheMostFrequentIsShown) {
  THopStats stats;
  EXPECT_EQ(stats.MostFrequent(), nullptr);
  Reply(stats, {1, 1}, "198.18.1.1");
  stats.ProbeSent();
  EXPECT_TRUE(stats.ReplyArrived(2, 1, "198.18.2.1")) << "a new responder";
  // An address already listed returns false yet still adds to its count, which ends at 3 for the
  // first address.
  EXPECT_FALSE(stats.ReplyArrived(3, 1, "198.18.1.1")) << "a known one";
  Reply(stats, {1, 1, 1}, "198.18.2.1");
  stats.NameResponder("198.18.2.1", "r2.lab");
  // Responders stay in the order first seen, and only the named one carries a name.
  ASSERT_EQ(stats.Responders().size(), 2u);
  EXPECT_EQ(stats.Responders()[0].Address, "198.18.1.1");
  EXPECT_EQ(stats.Responders()[0].Count, 3u);
  EXPECT_EQ(stats.Responders()[1].Count, 4u);
  ASSERT_NE(stats.MostFrequent(), nullptr);
  EXPECT_EQ(stats.MostFrequent()->Address, "198.18.2.1");
  EXPECT_EQ(stats.MostFrequent()->Name, "r2.lab");
  EXPECT_EQ(stats.Responders()[0].Name, "");
}

}  // namespace
