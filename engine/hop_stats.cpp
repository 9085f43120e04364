/*
 * Implements the per-hop figures and the bounded result ring. Each reply or loss updates the
 * counters, the extremes, the running mean and M2, the jitter and the responder list, and pushes
 * one entry into the ring, which overwrites its oldest entry once full.
 */
#include "engine/hop_stats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// A capacity of 0 becomes 1, so the modulo in Push and At never divides by zero.
TProbeHistory::TProbeHistory(size_t capacity) : slots_(std::max<size_t>(capacity, 1)) {}

void TProbeHistory::Push(const TProbeResult& result) {
  slots_[next_] = result;
  next_ = (next_ + 1) % slots_.size();
  size_ = std::min(size_ + 1, slots_.size());
}

const TProbeResult& TProbeHistory::At(size_t index) const {
  if (index >= size_) throw std::out_of_range("probe history index");
  // Adding the capacity before subtracting keeps the unsigned sum from wrapping. With capacity 3
  // after four pushes, next_ is 1 and size_ is 3, so the oldest entry sits in slot 1 and At(2)
  // reads slot 0.
  const size_t oldest = (next_ + slots_.size() - size_) % slots_.size();
  return slots_[(oldest + index) % slots_.size()];
}

THopStats::THopStats(size_t historyCapacity) : history_(historyCapacity) {}

void THopStats::ProbeSent() { ++sent_; }

bool THopStats::ReplyArrived(uint64_t cycle, double roundTripMs, const std::string& address) {
  ++received_;
  if (received_ > 1) {
    const double jitter = std::fabs(roundTripMs - last_);
    const double jitters = static_cast<double>(received_ - 1);
    // A running mean over the received_ - 1 gaps: replies of 10, 14 and 11 ms give gaps of 4 and
    // 3, so the mean goes to 4 and then to 3.5.
    jitterMean_ += (jitter - jitterMean_) / jitters;
    jitterWorst_ = std::max(jitterWorst_, jitter);
  }
  last_ = roundTripMs;
  best_ = received_ == 1 ? roundTripMs : std::min(best_, roundTripMs);
  worst_ = received_ == 1 ? roundTripMs : std::max(worst_, roundTripMs);
  // Welford: the deviation from the old mean times the deviation from the new one.
  const double delta = roundTripMs - mean_;
  mean_ += delta / static_cast<double>(received_);
  squaredDeviations_ += delta * (roundTripMs - mean_);
  history_.Push({cycle, true, static_cast<float>(roundTripMs)});

  auto known = std::find_if(responders_.begin(), responders_.end(),
                            [&](const TResponder& responder) { return responder.Address == address; });
  if (known != responders_.end()) {
    ++known->Count;
    return false;
  }
  responders_.push_back({address, std::string(), 1});
  return true;
}

void THopStats::ProbeLost(uint64_t cycle) {
  ++lost_;
  history_.Push({cycle, false, 0});
}

void THopStats::NameResponder(const std::string& address, const std::string& name) {
  for (TResponder& responder : responders_)
    if (responder.Address == address) responder.Name = name;
}

double THopStats::LossPercent() const {
  const uint64_t settled = received_ + lost_;
  return settled == 0 ? 0 : 100.0 * static_cast<double>(lost_) / static_cast<double>(settled);
}

double THopStats::StDevMs() const {
  return received_ < 2 ? 0 : std::sqrt(squaredDeviations_ / static_cast<double>(received_ - 1));
}

const TResponder* THopStats::MostFrequent() const {
  const TResponder* most = nullptr;
  for (const TResponder& responder : responders_)
    if (!most || responder.Count > most->Count) most = &responder;
  return most;
}
