#pragma once
// TTargetMetrics: one watched target's series, fed by its session like any other front end. Each
// hop's counters and histogram follow the session's statistics by difference: every probe sent
// and every reply is counted once, every reply's round trip observed once. The series live as long
// as this object: removing a target removes its series from the scrape.
//
// Threads: the session's owner thread, as every listener call.

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "engine/trace_session.h"
#include "metrics/trace_metrics.h"

class TTargetMetrics : public TTraceSessionListener {
public:
  // Addresses per hop that keep a zentiq_hop_responder_info series: the most recent ones, so a
  // hop behind load-balanced routers keeps a bounded number of series.
  static constexpr size_t kRespondersPerHop = 3;

  TTargetMetrics(TTraceMetrics& metrics, std::string target);
  ~TTargetMetrics() override;
  TTargetMetrics(const TTargetMetrics&) = delete;
  TTargetMetrics& operator=(const TTargetMetrics&) = delete;

  void RowChanged(int, const TResultRow&, bool) override {}
  void LogLine(const TLogLine& line) override;
  void Finished(int, int) override {}
  void HopStatsChanged(int hop, const THopStats& stats) override;
  // With AS lookups on: the responder's series gains an `asn` label once its network is known.
  void AsKnown(const TAsInfo& info) override;

private:
  struct Responder {
    std::string address;
    std::string name;
    prometheus::Gauge* info = nullptr;
  };
  struct HopSeries {
    uint64_t sent = 0;
    uint64_t received = 0;
    prometheus::Counter* probesSent = nullptr;
    prometheus::Counter* replies = nullptr;
    prometheus::Histogram* roundTrips = nullptr;
    std::map<std::string, uint64_t> replyCounts;  // per address, as last seen in the statistics
    std::deque<Responder> recent;                 // most recent first
  };

  HopSeries& SeriesOf(int hop);
  void FollowResponders(int hop, HopSeries& series, const THopStats& stats);
  void ShowResponder(int hop, Responder& responder);

  TTraceMetrics& metrics_;
  std::string target_;
  prometheus::Counter& routeChanges_;
  std::map<int, HopSeries> hops_;
  std::map<std::string, std::string> asNumbers_;  // address -> AS number(s), once known
};
