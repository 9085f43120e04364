/*
 * Turns one session's hop statistics into Prometheus series for one target. HopStatsChanged gets a
 * hop's series from SeriesOf, adds the growth of the sent and received totals, and passes the
 * responders to FollowResponders, which keeps the most recent addresses per hop, each with an info
 * gauge built by ShowResponder. AsKnown records AS numbers and rebuilds matching gauges; the
 * destructor removes every series added.
 */
#include "metrics/target_metrics.h"

#include <algorithm>
#include <utility>

// routeChanges_ uses target_ in its labels, so it relies on target_ being declared before it in
// the class.
TTargetMetrics::TTargetMetrics(TTraceMetrics& metrics, std::string target)
    : metrics_(metrics), target_(std::move(target)), routeChanges_(metrics_.RouteChanges().Add({{"target", target_}})) {}

TTargetMetrics::~TTargetMetrics() {
  for (auto& [hop, series] : hops_) {
    metrics_.ProbesSent().Remove(series.probesSent);
    metrics_.Replies().Remove(series.replies);
    metrics_.RoundTrips().Remove(series.roundTrips);
    for (Responder& responder : series.recent) metrics_.ResponderInfo().Remove(responder.info);
  }
  metrics_.RouteChanges().Remove(&routeChanges_);
}

void TTargetMetrics::LogLine(const TLogLine& line) {
  if (line.Type == kMsgRouteChanged) routeChanges_.Increment();
}

TTargetMetrics::HopSeries& TTargetMetrics::SeriesOf(int hop) {
  // try_emplace creates a hop's counters and histogram only on its first call; later calls return
  // the same series.
  auto [place, added] = hops_.try_emplace(hop);
  HopSeries& series = place->second;
  if (added) {
    const prometheus::Labels labels = {{"target", target_}, {"hop", std::to_string(hop)}};
    series.probesSent = &metrics_.ProbesSent().Add(labels);
    series.replies = &metrics_.Replies().Add(labels);
    series.roundTrips = &metrics_.RoundTrips().Add(labels, TTraceMetrics::RoundTripBuckets());
  }
  return series;
}

void TTargetMetrics::HopStatsChanged(int hop, const THopStats& stats) {
  HopSeries& series = SeriesOf(hop);
  // Only the growth is added: with series.sent 5 and stats.Sent() 7 the counter rises by 2, and a
  // smaller total never lowers it.
  if (stats.Sent() > series.sent) series.probesSent->Increment(static_cast<double>(stats.Sent() - series.sent));
  if (stats.Received() > series.received) {
    // The session reports each reply on its own, so the newest round trip is this reply's.
    series.replies->Increment(static_cast<double>(stats.Received() - series.received));
    // The histogram's buckets are in seconds, hence the division of the millisecond figure.
    series.roundTrips->Observe(stats.LastMs() / 1000);
  }
  series.sent = stats.Sent();
  series.received = stats.Received();
  FollowResponders(hop, series, stats);
}

// The address whose count grew answered last and moves to the front; names that arrived since
// relabel their series.
void TTargetMetrics::FollowResponders(int hop, HopSeries& series, const THopStats& stats) {
  for (const TResponder& responder : stats.Responders()) {
    uint64_t& seen = series.replyCounts[responder.Address];
    auto kept = std::find_if(series.recent.begin(), series.recent.end(),
                             [&](const Responder& r) { return r.address == responder.Address; });
    if (responder.Count > seen) {
      seen = responder.Count;
      Responder latest{responder.Address, responder.Name, nullptr};
      if (kept != series.recent.end()) {
        latest = std::move(*kept);
        series.recent.erase(kept);
      }
      series.recent.push_front(std::move(latest));
      kept = series.recent.begin();
      // Past kRespondersPerHop the least recent address loses its gauge, but its count stays in
      // replyCounts, so it returns only once that count grows again.
      if (series.recent.size() > kRespondersPerHop) {
        metrics_.ResponderInfo().Remove(series.recent.back().info);
        series.recent.pop_back();
      }
    }
    if (kept == series.recent.end()) continue;
    // A kept responder not shown yet, or whose name changed, is shown again, since the name is a
    // label of its series.
    if (kept->info == nullptr || kept->name != responder.Name) {
      kept->name = responder.Name;
      ShowResponder(hop, *kept);
    }
  }
}

void TTargetMetrics::ShowResponder(int hop, Responder& responder) {
  // The old series goes before the new one is added, so an address never has two info series at
  // once.
  if (responder.info != nullptr) metrics_.ResponderInfo().Remove(responder.info);
  prometheus::Labels labels = {{"target", target_}, {"hop", std::to_string(hop)}, {"ip", responder.address}};
  if (!responder.name.empty()) labels["name"] = responder.name;
  if (auto as = asNumbers_.find(responder.address); as != asNumbers_.end()) labels["asn"] = as->second;
  responder.info = &metrics_.ResponderInfo().Add(labels);
  responder.info->Set(1);
}

void TTargetMetrics::AsKnown(const TAsInfo& info) {
  if (!info.Found()) return;
  asNumbers_[info.Address] = info.NumberText();
  for (auto& [hop, series] : hops_)
    for (Responder& responder : series.recent)
      if (responder.address == info.Address) ShowResponder(hop, responder);
}
