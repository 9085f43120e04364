#pragma once
// THopStats: what the repeated probes of one hop add up to, as a value both fronts read. Each
// probe is counted when it is sent and settled once: by a reply or by the end of its wait. Every
// figure is updated in constant time per probe (Welford's running mean and sum of squared
// deviations, jitter from the previous reply), so a long run costs no more per probe than a short
// one; only the last HistoryCapacity results are kept, for a timeline.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One settled probe, as the timeline draws it.
struct TProbeResult {
  uint64_t Cycle = 0;
  bool Replied = false;
  float RoundTripMs = 0;  // 0 for a lost probe
};

// A fixed-size ring of the most recent results, oldest first when read through At.
class TProbeHistory {
public:
  explicit TProbeHistory(size_t capacity);
  void Push(const TProbeResult& result);
  size_t Size() const { return size_; }
  size_t Capacity() const { return slots_.size(); }
  // 0 is the oldest kept result, Size() - 1 the newest.
  const TProbeResult& At(size_t index) const;

private:
  std::vector<TProbeResult> slots_;
  size_t next_ = 0;
  size_t size_ = 0;
};

// An address that answered for the hop, with how often.
struct TResponder {
  std::string Address;
  std::string Name;  // empty until its reverse lookup has answered
  uint64_t Count = 0;
};

class THopStats {
public:
  static constexpr size_t kDefaultHistory = 3600;

  explicit THopStats(size_t historyCapacity = kDefaultHistory);

  void ProbeSent();
  // A reply from `address` to a probe sent earlier, `roundTripMs` after it was sent. Returns true
  // when `address` had never answered for this hop before.
  bool ReplyArrived(uint64_t cycle, double roundTripMs, const std::string& address);
  // A probe whose wait ended without a reply.
  void ProbeLost(uint64_t cycle);
  // Gives every responder at `address` its name.
  void NameResponder(const std::string& address, const std::string& name);

  uint64_t Sent() const { return sent_; }
  uint64_t Received() const { return received_; }
  // Sent, neither answered nor given up on yet.
  uint64_t InFlight() const { return sent_ - received_ - lost_; }
  uint64_t Lost() const { return lost_; }
  // Lost as a share of the settled probes; 0 while none has settled.
  double LossPercent() const;

  // Round trips of the replies in milliseconds; all 0 until the first reply.
  double LastMs() const { return last_; }
  double AvgMs() const { return mean_; }
  double BestMs() const { return best_; }
  double WorstMs() const { return worst_; }
  // Sample standard deviation (n - 1); 0 below two replies.
  double StDevMs() const;
  // Mean and largest |RTT(n) - RTT(n-1)| between consecutive replies; 0 below two replies.
  double JitterMs() const { return jitterMean_; }
  double WorstJitterMs() const { return jitterWorst_; }

  // In order of first reply.
  const std::vector<TResponder>& Responders() const { return responders_; }
  // The responder with the highest count (the earliest on a tie); nullptr before any reply.
  const TResponder* MostFrequent() const;
  const TProbeHistory& History() const { return history_; }

private:
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint64_t lost_ = 0;
  double last_ = 0;
  double mean_ = 0;
  double squaredDeviations_ = 0;  // Welford's M2
  double best_ = 0;
  double worst_ = 0;
  double jitterMean_ = 0;
  double jitterWorst_ = 0;
  std::vector<TResponder> responders_;
  TProbeHistory history_;
};
