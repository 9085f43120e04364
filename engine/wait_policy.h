#pragma once
// How long a hop's probe waits for its reply. Off (the default, and always in the window): the
// specified timing, 2 to 3 s an attempt. On (zentiq-trace -w): traceroute's wait policy, so that
// a silent router costs milliseconds once the routers beyond it have answered: a hop's attempts
// go out together and share one wait, which ends MAX seconds after they were sent at the latest,
// NEAR times the round trip of the nearest higher hop that answered, or HERE times the round trip
// of an earlier reply of its own hop.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

struct TWaitPolicy {
  double MaxSeconds = 0;  // 0: off
  double Here = 3;        // 0: this rule is off
  double Near = 10;       // 0: this rule is off
  bool On() const { return MaxSeconds > 0; }
  bool operator==(const TWaitPolicy&) const = default;
};

// The round trips of the hops that have answered in the running trace. Written by hop threads
// (under the controller's Lock), read by waiting probes without it.
class TAnsweredHops {
public:
  static constexpr int kHops = 50;

  TAnsweredHops() { Clear(); }
  void Clear();
  void Record(int hop, std::chrono::microseconds roundTrip);
  // How long after its send a probe of `hop` may wait under `policy` (which is on).
  std::chrono::microseconds Limit(const TWaitPolicy& policy, int hop) const;

private:
  std::array<std::atomic<int64_t>, kHops + 1> roundTripUs_;  // -1: no answer yet
};
