// A target's series against the statistics that feed them: what a scrape would read after a
// session reported its figures.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <prometheus/text_serializer.h>

#include "engine/trace_route.h"
#include "metrics/target_metrics.h"
#include "metrics/trace_metrics.h"

namespace {

using Labels = std::map<std::string, std::string>;

// The series of family `name` whose labels are exactly `labels`, as a scrape collects it.
std::optional<prometheus::ClientMetric> Series(const TTraceMetrics& metrics, const std::string& name,
                                               const Labels& labels) {
  // Collecting the registry on each call shows exactly what a scrape would read at that moment. No
  // matching family or label set gives nullopt.
  for (const prometheus::MetricFamily& family : metrics.Registry()->Collect()) {
    if (family.name != name) continue;
    for (const prometheus::ClientMetric& metric : family.metric) {
      // Labels go into an ordered map, so the order they arrive in does not matter. The set must
      // match exactly: {target} alone does not match a series that also has hop.
      Labels have;
      for (const auto& label : metric.label) have[label.name] = label.value;
      if (have == labels) return metric;
    }
  }
  return std::nullopt;
}

// Every label set of family `name`.
std::vector<Labels> LabelSets(const TTraceMetrics& metrics, const std::string& name) {
  // This is the same walk as Series, but it keeps every label set in collection order; callers
  // sort when that order matters.
  std::vector<Labels> sets;
  for (const prometheus::MetricFamily& family : metrics.Registry()->Collect()) {
    if (family.name != name) continue;
    for (const prometheus::ClientMetric& metric : family.metric) {
      Labels have;
      for (const auto& label : metric.label) have[label.name] = label.value;
      sets.push_back(have);
    }
  }
  return sets;
}

// A hop's statistics, reported after every step as the session does.
struct FedHop {
  // A reference: a FedHop must not outlive the TTargetMetrics it feeds.
  TTargetMetrics& series;
  int hop;
  THopStats stats;
  void Send() {
    stats.ProbeSent();
    // Each step reports the hop's whole cumulative statistics, so the series must work out from
    // them what is new.
    series.HopStatsChanged(hop, stats);
  }
  void Reply(double ms, const std::string& address) {
    // Reply and Lose settle the latest probe, index Sent() - 1, so each must follow a Send. After
    // the first Send, Sent() is 1 and probe 0 is settled.
    stats.ReplyArrived(stats.Sent() - 1, ms, address);
    series.HopStatsChanged(hop, stats);
  }
  void Lose() {
    stats.ProbeLost(stats.Sent() - 1);
    series.HopStatsChanged(hop, stats);
  }
  void Name(const std::string& address, const std::string& name) {
    stats.NameResponder(address, name);
    series.HopStatsChanged(hop, stats);
  }
};

TEST(TargetMetrics, CountersAndHistogramFollowEveryProbeOnce) {
  TTraceMetrics metrics("1.2.3.4");
  TTargetMetrics series(metrics, "198.18.3.2");
  FedHop hop{series, 2, THopStats()};
  // Sent and settled one by one, with the figures reported again in between (a name arriving)
  // that must not count anything twice.
  const struct {
    bool replied;
    double ms;
  } probes[] = {{true, 0.3}, {false, 0}, {true, 12}, {true, 12.5}, {false, 0}, {true, 2500}, {true, 40}};
  // Seven probes are settled here: five replies and two losses.
  for (const auto& probe : probes) {
    hop.Send();
    if (probe.replied)
      hop.Reply(probe.ms, "198.18.1.2");
    else
      hop.Lose();
    // This reports the same figures again unchanged; no counter may grow from it.
    series.HopStatsChanged(2, hop.stats);
  }
  // An eighth probe without an outcome counts as sent, but not as a reply or in the histogram.
  hop.Send();  // still waiting

  const Labels labels = {{"target", "198.18.3.2"}, {"hop", "2"}};
  EXPECT_EQ(Series(metrics, "zentiq_hop_probes_sent_total", labels)->counter.value, 8);
  EXPECT_EQ(Series(metrics, "zentiq_hop_replies_total", labels)->counter.value, 5);
  const auto histogram = Series(metrics, "zentiq_hop_rtt_seconds", labels)->histogram;
  EXPECT_EQ(histogram.sample_count, 5u);
  // Milliseconds become seconds: 2564.8 ms gives a sum of 2.5648.
  EXPECT_NEAR(histogram.sample_sum, (0.3 + 12 + 12.5 + 2500 + 40) / 1000, 1e-9);
  // Cumulative counts at the bucket bounds (seconds) the round trips fall under.
  const std::map<double, uint64_t> expected = {{0.0005, 1}, {0.01, 1}, {0.015, 3}, {0.03, 3},
                                               {0.05, 4},   {2, 4},    {5, 5},     {10, 5}};
  for (const auto& bucket : histogram.bucket) {
    // Bounds missing from the map are skipped, so the test does not fix the whole bucket list.
    if (auto want = expected.find(bucket.upper_bound); want != expected.end()) {
      EXPECT_EQ(bucket.cumulative_count, want->second) << "le=" << bucket.upper_bound;
    }
  }
}

TEST(TargetMetrics, BucketsRiseFromHalfAMillisecondToTenSeconds) {
  const std::vector<double>& buckets = TTraceMetrics::RoundTripBuckets();
  EXPECT_EQ(buckets.front(), 0.0005);
  EXPECT_EQ(buckets.back(), 10);
  for (size_t i = 1; i < buckets.size(); ++i) {
    EXPECT_GT(buckets[i], buckets[i - 1]);
    // No bucket so wide below a second that a median could only be guessed within it.
    if (buckets[i] <= 1) {
      // Up to a second, each bound is at most twice the one before; after 0.0005, the next is at
      // most 0.001.
      EXPECT_LE(buckets[i] / buckets[i - 1], 2.0) << buckets[i];
    }
  }
}

TEST(TargetMetrics, ResponderInfoKeepsTheMostRecentAddressesWithTheirNames) {
  TTraceMetrics metrics("1");
  TTargetMetrics series(metrics, "t");
  FedHop hop{series, 3, THopStats()};
  hop.Send();
  hop.Reply(1, "198.18.2.2");
  hop.Send();
  hop.Reply(1, "198.18.9.2");
  hop.Name("198.18.2.2", "r3.lab.test");
  using Set = std::vector<Labels>;
  // Sorted by value, because these tests do not fix the order label sets are collected in.
  auto sorted = [](Set sets) {
    std::sort(sets.begin(), sets.end());
    return sets;
  };
  EXPECT_EQ(sorted(LabelSets(metrics, "zentiq_hop_responder_info")),
            sorted(Set{{{"target", "t"}, {"hop", "3"}, {"ip", "198.18.2.2"}, {"name", "r3.lab.test"}},
                       {{"target", "t"}, {"hop", "3"}, {"ip", "198.18.9.2"}}}));
  EXPECT_EQ(Series(metrics, "zentiq_hop_responder_info", {{"target", "t"}, {"hop", "3"}, {"ip", "198.18.9.2"}})->gauge.value, 1);

  // Many load-balanced routers: only the latest few keep a series, the one answering again moves
  // to the front.
  for (const char* address : {"198.18.5.2", "198.18.6.2", "198.18.2.2", "198.18.7.2"}) {
    hop.Send();
    hop.Reply(1, address);
  }
  std::vector<std::string> ips;
  for (const Labels& labels : LabelSets(metrics, "zentiq_hop_responder_info")) ips.push_back(labels.at("ip"));
  std::sort(ips.begin(), ips.end());
  EXPECT_EQ(ips, (std::vector<std::string>{"198.18.2.2", "198.18.6.2", "198.18.7.2"}));
  EXPECT_EQ(TTargetMetrics::kRespondersPerHop, 3u);
}

TEST(TargetMetrics, ResponderInfoGainsTheAsNumberOnceKnown) {
  TTraceMetrics metrics("1");
  TTargetMetrics series(metrics, "t");
  FedHop hop{series, 2, THopStats()};
  hop.Send();
  hop.Reply(1, "198.18.2.2");
  // AS data for an address no hop answered from adds no series.
  series.AsKnown(TAsInfo{"198.18.9.9", {64501}, "198.18.9.0/24", "", ""});  // no series of its own
  // An empty AS list with an error leaves the label set as it was.
  series.AsKnown(TAsInfo{"198.18.2.2", {}, "", "", "no answer"});          // nothing known: unchanged
  EXPECT_EQ(LabelSets(metrics, "zentiq_hop_responder_info"),
            (std::vector<Labels>{{{"target", "t"}, {"hop", "2"}, {"ip", "198.18.2.2"}}}));
  // Several AS numbers share one label, separated by spaces: "64500 64501".
  series.AsKnown(TAsInfo{"198.18.2.2", {64500, 64501}, "198.18.2.0/24", "", ""});
  EXPECT_EQ(LabelSets(metrics, "zentiq_hop_responder_info"),
            (std::vector<Labels>{{{"target", "t"}, {"hop", "2"}, {"ip", "198.18.2.2"}, {"asn", "64500 64501"}}}));
  // A name arriving later keeps the AS label.
  hop.Name("198.18.2.2", "r2.lab.test");
  EXPECT_EQ(LabelSets(metrics, "zentiq_hop_responder_info"),
            (std::vector<Labels>{
                {{"target", "t"}, {"hop", "2"}, {"ip", "198.18.2.2"}, {"name", "r2.lab.test"}, {"asn", "64500 64501"}}}));
}

TEST(TargetMetrics, RouteChangesCountAndRemovingATargetRemovesOnlyItsSeries) {
  TTraceMetrics metrics("1");
  // Held in a unique_ptr so it can be destroyed partway through with reset.
  auto gone = std::make_unique<TTargetMetrics>(metrics, "gone.test");
  TTargetMetrics stays(metrics, "stays.test");
  FedHop goneHop{*gone, 1, THopStats()};
  FedHop staysHop{stays, 1, THopStats()};
  goneHop.Send();
  goneHop.Reply(1, "198.18.0.2");
  staysHop.Send();
  stays.LogLine({kMsgRouteChanged, "Route changed at Hop #1: 198.18.0.2 -> 198.18.0.3 at 2026-12-13T11:59:01Z"});
  // Only the kMsgRouteChanged line counts; the error line adds nothing.
  stays.LogLine({kMsgError, "Time out!"});
  gone->LogLine({kMsgRouteChanged, "Route changed at Hop #1: a -> b at 2026-12-13T11:59:01Z"});
  EXPECT_EQ(Series(metrics, "zentiq_route_changes_total", {{"target", "stays.test"}})->counter.value, 1);

  // Destroying one TTargetMetrics must remove its series from the shared registry and leave the
  // other target's series in place.
  gone.reset();
  const std::string text = prometheus::TextSerializer().Serialize(metrics.Registry()->Collect());
  EXPECT_EQ(text.find("gone.test"), std::string::npos) << text;
  // The stays.test hop sent one probe with no reply; the expected line lists hop before target.
  EXPECT_NE(text.find("zentiq_hop_probes_sent_total{hop=\"1\",target=\"stays.test\"} 1"), std::string::npos) << text;
  EXPECT_NE(text.find("zentiq_route_changes_total{target=\"stays.test\"} 1"), std::string::npos) << text;
}

TEST(TraceMetrics, BuildInfoAndTargetCount) {
  TTraceMetrics metrics("1.0.5.5");
  metrics.SetTargetCount(7);
  // The text given to the TTraceMetrics constructor appears as the version label.
  EXPECT_EQ(Series(metrics, "zentiq_build_info", {{"version", "1.0.5.5"}})->gauge.value, 1);
  // zentiq_targets carries no labels, so an empty map matches it.
  EXPECT_EQ(Series(metrics, "zentiq_targets", {})->gauge.value, 7);
}

}  // namespace
