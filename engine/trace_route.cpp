/*
 * Runs the controller's side of a trace. Start clears the shared tables under Lock, checks the
 * limits, the target and ICMP, then spawns one TMainThread with a frozen copy of the settings and
 * a fresh cancel signal. Every failure before the spawn is reported at once through refuse. Cancel
 * fires the newest signal, and the destructor fires every live one.
 */
#include "engine/trace_route.h"

#include "engine/main_thread.h"
#include "engine/thread_set.h"
#include "net/cancel_signal.h"

TTraceRoute::TTraceRoute(std::shared_ptr<TEventHandoff> handoff, std::shared_ptr<THopNetwork> network)
    : delivery_(std::move(handoff),
                [this](const std::string& failure) {
                  if (OnInfo) OnInfo(*this, "An event handler failed: " + failure, kMsgError);
                }),
      network_(std::move(network)),
      threads_(std::make_unique<TThreadSet>()) {}

TTraceRoute::~TTraceRoute() {
  // dying_ and Cancelled are raised and delivery is shut before any wait is woken, so woken
  // threads find the trace ending and hand nothing over.
  dying_ = true;
  Cancelled = true;
  delivery_.Shut();
  {
    std::lock_guard<std::mutex> guard(cancelMutex_);
    for (auto& held : signals_)
      if (auto signal = held.lock()) signal->Fire();
  }
  WaveDone.Set();  // wakes the driver's wave wait; it sees dying_ and ends
  threads_->JoinAll();
}

std::string TTraceRoute::CheckLimits(int maxHops, int maxParallel) {
  if (maxParallel < 1)
    return "Cannot trace with " + std::to_string(maxParallel) + " hops in parallel: at least 1 is needed.";
  // Hops start in whole waves: MaxHops 30 with MaxParallel 8 gives 4 waves reaching hop 32, which
  // fits; 30 with 25 gives 2 waves reaching 50, which is refused. MaxHops of 0 or less counts as
  // one wave.
  const int64_t waves = maxHops <= 0 ? 1 : (int64_t{maxHops} + maxParallel - 1) / maxParallel;
  const int64_t highest = waves * maxParallel;
  if (highest > kHighestHop)
    return "Cannot trace " + std::to_string(maxHops) + " hops " + std::to_string(maxParallel) +
           " at a time: the waves would start hops up to " + std::to_string(highest) + ", and at most " +
           std::to_string(kHighestHop) + " fit.";
  return {};
}

void TTraceRoute::Start() {
  // The wait is bounded; an older driver still ending cannot clear the new trace's Running, since
  // trace_ tells them apart.
  if (finishDelivered_) driverEnded_.WaitFor(kDriverEndMs);
  finishDelivered_ = false;
  Cancelled = false;
  threads_->ReapFinished();
  {
    // Only retired threads of earlier traces can still run; the lock orders their last writes
    // before this clearing.
    std::lock_guard<std::mutex> guard(Lock);
    // Bumping wave_ retires any hop thread of an older wave, so it leaves the freshly cleared
    // tables alone.
    ++wave_;
    WaveDone.Reset();
    PendingThreads = 0;
    for (int i = 1; i <= kRows; ++i) {
      HopAddress[i] = "";
      HopName[i] = "";
      HopTime[i] = 0;
      outcome_[i] = TOutcome::None;
    }
    slotClaim_ = {};
    answered_.Clear();
  }

  auto refuse = [this](const std::string& message) {
    if (OnInfo) OnInfo(*this, message, kMsgError);
    if (OnFinish) OnFinish(*this, kFinishNotStarted, 0);
  };
  if (std::string limits = CheckLimits(MaxHops, MaxParallel); !limits.empty()) return refuse(limits);
  std::string address;
  try {
    // Any exception from the resolver, not only a failed lookup, is reported as an unknown host.
    address = network_->ResolveHost(Host);
  } catch (...) {
    return refuse("Host " + Host + " is unknown!");
  }
  // Without any ICMP socket every hop thread would die at once and the wave would sit out its
  // 25 s; say so now, with how to grant the privilege.
  if (std::string reason = network_->IcmpUnavailableReason(); !reason.empty()) return refuse(reason);
  if (std::string reason = network_->TargetUnreachableReason(address); !reason.empty()) return refuse(reason);

  Host = address;
  // Cycles after the trace are the session's (TRouteWatch), never the controller's threads'.
  auto settings = std::make_shared<const TTraceSettings>(
      TTraceSettings{address, Lookup, MaxHops, MaxParallel, DnsServer, DnsPort, Wait, TRepeatSettings{}, false, TAsZones{}});
  try {
    auto signal = std::make_shared<CancelSignal>();
    uint64_t trace;
    {
      std::lock_guard<std::mutex> guard(cancelMutex_);
      // Signals of traces whose threads have all ended are pruned; the new signal goes last, where
      // Cancel looks.
      std::erase_if(signals_, [](const std::weak_ptr<CancelSignal>& held) { return held.expired(); });
      signals_.push_back(signal);
      trace = ++trace_;
      Running = true;
    }
    driverEnded_.Reset();
    auto driver = std::make_shared<TMainThread>(*this, std::move(settings), signal, trace);
    threads_->Spawn([driver] { driver->Execute(); });
  } catch (const std::exception& error) {
    // Out of descriptors or threads: nothing runs, so nothing else would ever clear Running.
    Running = false;
    // Set so the next Start does not wait for a driver that never ran.
    driverEnded_.Set();
    return refuse("Cannot start the trace: " + std::string(error.what()));
  }
}

void TTraceRoute::Start(const TTraceSettings& settings) {
  Host = settings.Host;
  Lookup = settings.Lookup;
  MaxHops = settings.MaxHops;
  MaxParallel = settings.MaxParallel;
  DnsServer = settings.DnsServer;
  DnsPort = settings.DnsPort;
  Wait = settings.Wait;
  Start();
}

void TTraceRoute::Cancel() {
  Cancelled = true;
  std::lock_guard<std::mutex> guard(cancelMutex_);
  if (signals_.empty()) return;
  if (auto signal = signals_.back().lock()) signal->Fire();
}

int TTraceRoute::FinalRowLocked() const {
  // Example: hop 7 Reached and hop 9 Unreachable gives 7. With neither, addresses in rows 1..5 and
  // 8 give 9, and an empty table gives 1.
  for (int hop = 1; hop <= kHighestHop; ++hop)
    if (outcome_[hop] == TOutcome::Reached || outcome_[hop] == TOutcome::Unreachable) return hop;
  int last = 0;
  for (int row = 1; row <= kHighestHop; ++row)
    if (!HopAddress[row].empty()) last = row;
  return last + 1;
}
