#pragma once
// TRouteWatch: the repeated cycles after a trace. Every Interval, each hop 1..Hops gets one ICMP
// echo with its time-to-live, all hops at the same moment; each probe's outcome (a reply and its
// round trip, or the end of its wait) and the names of new responders are handed to the owner's
// thread, like the trace's own events.
//
// Steady cost: the threads, and the probe each one reuses, are made once when the watch starts
// and live until it ends. Outcomes are values, so a thread hands them over without waiting for
// the owner's thread, which then takes a cycle's outcomes in one wake-up. A hop has as many probe threads as it can have probes awaiting their
// replies at once (one more than the intervals a wait spans), taking the cycles in turn, so a lost
// probe never delays the next cycle's send. One more thread names new responders through one
// reused resolver (once per address), and hands over the end once every probe thread is done and
// every name asked for has been looked up.
//
// Threads: construct, Stop and destroy on the owner's thread, never from inside a delivered call.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/event_delivery.h"
#include "engine/hop_network.h"

class CancelSignal;

struct TWatchSettings {
  std::string Host;  // dotted address
  int Hops = 0;      // probes hops 1..Hops
  int Cycles = 0;    // 0: until stopped
  std::chrono::microseconds Interval{1000000};
  std::chrono::microseconds Timeout{2000000};  // a probe's wait for its reply
  bool Lookup = true;
  std::set<std::string> Named;  // addresses that have a name already (the trace's)
  std::string DnsServer;
  int DnsPort = 53;
};

// The outcome of one probe. A lost probe has an empty Address.
struct TProbeOutcome {
  int Hop = 0;
  uint64_t Cycle = 0;
  std::string Address;
  double RoundTripMs = 0;
};

struct TWatchEvents {
  std::function<void(int hop, uint64_t cycle)> Sent;
  std::function<void(const TProbeOutcome&)> Settled;
  std::function<void(const std::string& address, const std::string& name)> Named;
  // Once, after the last outcome: the number of cycles sent.
  std::function<void(uint64_t cycles)> Ended;
};

class TRouteWatch {
public:
  // Raises std::system_error when the threads cannot be started (none is left running then).
  TRouteWatch(const TWatchSettings& settings, std::shared_ptr<TEventHandoff> handoff,
              std::shared_ptr<THopNetwork> network, TWatchEvents events);
  // Stops, delivers nothing more and joins every thread.
  ~TRouteWatch();
  TRouteWatch(const TRouteWatch&) = delete;
  TRouteWatch& operator=(const TRouteWatch&) = delete;

  // Any thread: no cycle starts any more and every wait ends now; probes cut short are neither
  // answered nor lost. Ended still follows.
  void Stop();

private:
  // Hands `call` to the owner's thread: without waiting while the owner keeps up, waiting for it
  // once many calls are queued (a paused terminal), so the queue stays bounded. False once shut.
  bool Hand(std::function<void()> call);
  // Queues `address` for its name unless it has one or is queued already.
  void AskName(const std::string& address);
  void ProbeLoop(int hop, int first, int step);
  void NameLoop();
  bool SleepUntil(std::chrono::steady_clock::time_point when);  // false when stopped

  const TWatchSettings settings_;
  std::shared_ptr<THopNetwork> network_;
  TWatchEvents events_;
  TEventDelivery delivery_;
  std::shared_ptr<CancelSignal> probeCancel_;
  std::shared_ptr<CancelSignal> lookupCancel_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<int> queued_{0};  // calls handed over and not yet run

  std::mutex mutex_;
  std::condition_variable changed_;      // stopped_
  std::condition_variable nameWanted_;   // toName_, probeThreadsLeft_
  bool stopped_ = false;
  int probeThreadsLeft_ = 0;
  uint64_t cyclesSent_ = 0;
  std::deque<std::string> toName_;
  std::set<std::string> asked_;  // named or queued for it
  std::vector<std::thread> threads_;
};
