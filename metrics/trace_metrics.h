#pragma once
// TTraceMetrics: the Prometheus registry of an exporter and the metric families every watched
// target adds its series to. Its figures are what the sessions' statistics add up to, in seconds,
// so loss and latency are PromQL over counters and a histogram rather than averages kept here.
//
// Threads: the registry is read by the HTTP server's threads while the owner's thread adds,
// changes and removes series; prometheus-cpp locks each family, and counters are atomic.

#include <memory>
#include <string>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

class TTraceMetrics {
public:
  // `version`: the program's own, for zentiq_build_info.
  explicit TTraceMetrics(const std::string& version);

  // 0.5 ms to 10 s: fine steps where LAN and WAN round trips sit, coarse ones for the seconds that
  // only a struggling link reaches, so that a dashboard's quantiles stay within a bucket of ~1.5x.
  static const std::vector<double>& RoundTripBuckets();

  // How many targets are configured now.
  void SetTargetCount(size_t count);

  std::shared_ptr<prometheus::Registry> Registry() const { return registry_; }
  prometheus::Family<prometheus::Counter>& ProbesSent() { return probesSent_; }
  prometheus::Family<prometheus::Counter>& Replies() { return replies_; }
  prometheus::Family<prometheus::Histogram>& RoundTrips() { return roundTrips_; }
  prometheus::Family<prometheus::Gauge>& ResponderInfo() { return responderInfo_; }
  prometheus::Family<prometheus::Counter>& RouteChanges() { return routeChanges_; }

private:
  std::shared_ptr<prometheus::Registry> registry_;
  prometheus::Family<prometheus::Counter>& probesSent_;
  prometheus::Family<prometheus::Counter>& replies_;
  prometheus::Family<prometheus::Histogram>& roundTrips_;
  prometheus::Family<prometheus::Gauge>& responderInfo_;
  prometheus::Family<prometheus::Counter>& routeChanges_;
  prometheus::Gauge& targets_;
};
