/*
 * Keeps each hop's latest round trip in an atomic slot and derives a probe's wait from them:
 * MaxSeconds, lowered by Here times the hop's own round trip and by Near times that of the nearest
 * higher hop that answered.
 */
#include "engine/wait_policy.h"

#include <algorithm>
#include <cmath>

void TAnsweredHops::Clear() {
  for (auto& entry : roundTripUs_) entry.store(-1, std::memory_order_relaxed);
}

void TAnsweredHops::Record(int hop, std::chrono::microseconds roundTrip) {
  if (hop < 1 || hop > kHops) return;
  // Slot index is the hop itself, so slot 0 goes unused; negative round trips are stored as 0 and
  // still count as answered.
  roundTripUs_[static_cast<size_t>(hop)].store(std::max<int64_t>(roundTrip.count(), 0), std::memory_order_relaxed);
}

std::chrono::microseconds TAnsweredHops::Limit(const TWaitPolicy& policy, int hop) const {
  double limitUs = policy.MaxSeconds * 1e6;
  auto answered = [this](int h) { return roundTripUs_[static_cast<size_t>(h)].load(std::memory_order_relaxed); };
  if (policy.Here > 0 && hop >= 1 && hop <= kHops && answered(hop) >= 0)
    limitUs = std::min(limitUs, policy.Here * static_cast<double>(answered(hop)));
  if (policy.Near > 0) {
    // Only the nearest answered higher hop counts: with Near 10 and hop 7 the first to answer
    // after hop 5, at 800 µs, hop 5 waits at most 8000 µs.
    for (int higher = std::max(hop + 1, 1); higher <= kHops; ++higher) {
      if (answered(higher) < 0) continue;
      limitUs = std::min(limitUs, policy.Near * static_cast<double>(answered(higher)));
      break;
    }
  }
  // Rounded up, so a fractional limit never shortens the wait.
  return std::chrono::microseconds(static_cast<int64_t>(std::ceil(limitUs)));
}
