#include "engine/route_watch.h"

#include <algorithm>
#include <cmath>

#include "net/cancel_signal.h"
#include "net/icmp_client.h"

namespace {

// Beyond this a hop's next send waits for one of its probes to settle: a wait of more than 31
// intervals is a watch of a mostly silent hop at a very short interval, where a late send costs
// nothing, while a thread per interval waited would make such a watch cost thousands of threads.
constexpr int kMostProbeThreadsPerHop = 32;
// Calls queued for the owner's thread beyond which senders wait for it: many cycles of a long
// route, a few hundred kilobytes at most.
constexpr int kMostQueuedCalls = 4096;

// As many as a hop can have probes waiting at once: one more than the intervals a wait spans.
int ProbeThreadsPerHop(std::chrono::microseconds interval, std::chrono::microseconds timeout) {
  const double spans =
      std::ceil(static_cast<double>(timeout.count()) / static_cast<double>(std::max<int64_t>(interval.count(), 1)));
  return std::clamp(static_cast<int>(spans) + 1, 1, kMostProbeThreadsPerHop);
}

}  // namespace

TRouteWatch::TRouteWatch(const TWatchSettings& settings, std::shared_ptr<TEventHandoff> handoff,
                         std::shared_ptr<THopNetwork> network, TWatchEvents events)
    : settings_(settings),
      network_(std::move(network)),
      events_(std::move(events)),
      delivery_(std::move(handoff)),
      probeCancel_(std::make_shared<CancelSignal>()),
      lookupCancel_(std::make_shared<CancelSignal>()),
      start_(std::chrono::steady_clock::now()),
      asked_(settings.Named) {
  const int perHop = ProbeThreadsPerHop(settings_.Interval, settings_.Timeout);
  probeThreadsLeft_ = settings_.Hops * perHop;
  threads_.reserve(static_cast<size_t>(probeThreadsLeft_) + 1);
  try {
    for (int hop = 1; hop <= settings_.Hops; ++hop)
      for (int first = 0; first < perHop; ++first)
        threads_.emplace_back([this, hop, first, perHop] { ProbeLoop(hop, first, perHop); });
    threads_.emplace_back([this] { NameLoop(); });
  } catch (...) {
    // Out of threads: the ones started must not outlive the object that was never made.
    Stop();
    delivery_.Shut();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

TRouteWatch::~TRouteWatch() {
  Stop();
  delivery_.Shut();
  for (std::thread& thread : threads_) thread.join();
}

void TRouteWatch::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  nameWanted_.notify_all();
  probeCancel_->Fire();
  lookupCancel_->Fire();
}

bool TRouteWatch::Hand(std::function<void()> call) {
  if (queued_.load() >= kMostQueuedCalls) return delivery_.Deliver(std::move(call));
  ++queued_;
  return delivery_.Send([this, call = std::move(call)] {
    --queued_;
    call();
  });
}

void TRouteWatch::AskName(const std::string& address) {
  if (!settings_.Lookup) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!asked_.insert(address).second) return;
    toName_.push_back(address);
  }
  nameWanted_.notify_one();
}

bool TRouteWatch::SleepUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, when, [this] { return stopped_; });
  return !stopped_;
}

void TRouteWatch::ProbeLoop(int hop, int first, int step) {
  using Clock = std::chrono::steady_clock;
  const int timeoutMs = static_cast<int>(std::max<int64_t>(1, settings_.Timeout.count() / 1000));
  std::unique_ptr<TEchoProbe> probe;
  try {
    probe = network_->NewProbe(probeCancel_);
  } catch (const std::exception&) {
    // No probe for this hop: its cycles are never sent, which its Sent count shows.
  }
  for (uint64_t cycle = static_cast<uint64_t>(first); probe; cycle += static_cast<uint64_t>(step)) {
    if (settings_.Cycles > 0 && cycle >= static_cast<uint64_t>(settings_.Cycles)) break;
    if (!SleepUntil(start_ + settings_.Interval * static_cast<int64_t>(cycle))) break;
    if (!Hand([this, hop, cycle] { events_.Sent(hop, cycle); })) break;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      cyclesSent_ = std::max(cyclesSent_, cycle + 1);
    }
    TProbeOutcome outcome{hop, cycle, std::string(), 0};
    try {
      probe->SetTtl(hop);
      probe->SetTarget(settings_.Host, timeoutMs);
      const Clock::time_point sent = Clock::now();
      probe->SendEcho("AA", static_cast<uint16_t>(cycle % 65535 + 1));
      const std::chrono::duration<double, std::milli> roundTrip = Clock::now() - sent;
      const TReplyStatus& reply = probe->ReplyStatus();
      if (!reply.FromAddress.empty() && reply.Status != icTimeout) {
        outcome.Address = reply.FromAddress;
        outcome.RoundTripMs = roundTrip.count();
        AskName(outcome.Address);
      }
    } catch (const std::exception&) {
      // A malformed or foreign reply, or a failed send: no reply came for this probe.
    }
    // A wait that Stop cut short is neither an answer nor a loss.
    if (probeCancel_->Fired()) break;
    if (!Hand([this, outcome] { events_.Settled(outcome); })) break;
  }
  probe.reset();
  std::lock_guard<std::mutex> guard(mutex_);
  if (--probeThreadsLeft_ == 0) nameWanted_.notify_all();
}

void TRouteWatch::NameLoop() {
  std::unique_ptr<TNameLookup> lookup;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The names asked for are looked up even after the last probe, so that every responder of a
    // short run is named; Stop ends them at once.
    nameWanted_.wait(lock, [this] { return stopped_ || probeThreadsLeft_ == 0 || !toName_.empty(); });
    if (stopped_ || toName_.empty()) break;
    const std::string address = toName_.front();
    toName_.pop_front();
    lock.unlock();
    std::optional<std::string> name;
    try {
      if (!lookup) lookup = network_->NewLookup(settings_.DnsServer, settings_.DnsPort, 2000, lookupCancel_);
      lookup->Resolve(address);
      name = lookup->FirstName();
    } catch (const std::exception&) {
      // Unnamed: the responder shows its address.
    }
    if (name && !lookupCancel_->Fired()) Hand([this, address, name = *name] { events_.Named(address, name); });
    lock.lock();
  }
  nameWanted_.wait(lock, [this] { return probeThreadsLeft_ == 0; });
  const uint64_t cycles = cyclesSent_;
  lock.unlock();
  lookup.reset();
  Hand([this, cycles] { events_.Ended(cycles); });
}
