/*
 * Builds the registry and registers each metric family once; TTargetMetrics objects later add and
 * remove labeled series in the per-hop families, while the targets gauge and the build-info series
 * are single series made here.
 */
#include "metrics/trace_metrics.h"

TTraceMetrics::TTraceMetrics(const std::string& version)
    : registry_(std::make_shared<prometheus::Registry>()),
      probesSent_(prometheus::BuildCounter()
                      .Name("zentiq_hop_probes_sent_total")
                      .Help("Echo requests sent to a hop of the route, one per cycle")
                      .Register(*registry_)),
      replies_(prometheus::BuildCounter()
                   .Name("zentiq_hop_replies_total")
                   .Help("Replies to the echo requests of a hop that arrived within the probe's wait")
                   .Register(*registry_)),
      roundTrips_(prometheus::BuildHistogram()
                      .Name("zentiq_hop_rtt_seconds")
                      .Help("Round trip of each reply of a hop")
                      .Register(*registry_)),
      responderInfo_(prometheus::BuildGauge()
                         .Name("zentiq_hop_responder_info")
                         .Help("1 for each of the addresses that answered most recently for a hop")
                         .Register(*registry_)),
      routeChanges_(prometheus::BuildCounter()
                        .Name("zentiq_route_changes_total")
                        .Help("Times a hop answered from an address it had not answered from before")
                        .Register(*registry_)),
      targets_(prometheus::BuildGauge()
                   .Name("zentiq_targets")
                   .Help("Targets watched")
                   .Register(*registry_)
                   .Add({})) {
  // The build-info family is not kept in a member: its one series is set to 1 here and never
  // touched again.
  prometheus::BuildGauge()
      .Name("zentiq_build_info")
      .Help("The program's version, as a label of a constant 1")
      .Register(*registry_)
      .Add({{"version", version}})
      .Set(1);
}

const std::vector<double>& TTraceMetrics::RoundTripBuckets() {
  // A function-local static, built on the first call, so every hop's histogram shares these 22
  // bounds.
  static const std::vector<double> buckets = {0.0005, 0.001, 0.002, 0.003, 0.005, 0.0075, 0.01, 0.015,
                                              0.02,   0.03,  0.05,  0.075, 0.1,   0.15,   0.2,  0.3,
                                              0.5,    0.75,  1,     2,     5,     10};
  return buckets;
}

// Set rather than incremented: after a reload with 12 targets the gauge reads 12 whatever it held
// before.
void TTraceMetrics::SetTargetCount(size_t count) { targets_.Set(static_cast<double>(count)); }
