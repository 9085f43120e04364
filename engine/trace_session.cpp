#include "engine/trace_session.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "base/utc_time.h"
#include "engine/route_watch.h"
#include "engine/target_answer.h"
#include "engine/trace_route.h"
#include "net/stack.h"

// A target lookup in flight, shared with the thread that resolves. The session's side (`session`)
// is only touched on the owner's thread; `wanted` tells the resolving thread whether anyone still
// waits for its answer, so that nothing is posted once the session has gone.
struct TPendingTarget {
  std::mutex mutex;
  bool wanted = true;
  TTraceSession* session = nullptr;
};

namespace {



std::chrono::microseconds Microseconds(double seconds) {
  return std::chrono::microseconds(static_cast<int64_t>(std::llround(seconds * 1e6)));
}

// A row's address that names a router (not blank, not a time-out's).
bool RouterAddress(const std::string& ip) { return !ip.empty() && ip != "0.0.0.0"; }

}  // namespace

TTraceSession::TTraceSession(std::shared_ptr<TEventHandoff> handoff, TTraceSessionListener& listener,
                             std::shared_ptr<THopNetwork> network)
    : listener_(listener),
      handoff_(handoff),
      network_(network),
      answers_(std::make_shared<TTargetAnswerNetwork>(std::move(network))),
      route_(std::make_unique<TTraceRoute>(std::move(handoff), answers_)) {
  // The handlers run on the owner's thread while the sender waits (a hop thread holding Lock):
  // they read the row once, keep it as a value and report that value.
  route_->OnInfo = [this](TTraceRoute&, const std::string& msg, int msgType) {
    log_.push_back({msgType, msg});
    listener_.LogLine(log_.back());
  };
  route_->OnUpdate = [this](TTraceRoute& sender, int list, int index) {
    if (index < 1 || index > TTraceRoute::kRows) return;
    if (list != kListAddress && list != kListName) return;
    table_.ApplyUpdate(sender, list, index);
    const TResultRow& row = table_.Rows()[static_cast<size_t>(index - 1)];
    listener_.RowChanged(index, row, list == kListAddress);
    if (list == kListAddress) AskAs(row.IP);
  };
  route_->OnFinish = [this](TTraceRoute& sender, int status, int hops) {
    tracing_ = false;
    finishStatus_ = status;
    hopsDiscovered_ = hops;
    settings_.Host = sender.Host;
    listener_.Finished(status, hops);
    if (status == kFinishCompleted && settings_.Repeat.On() && hops >= 1) StartCycles(hops);
  };
}

TTraceSession::~TTraceSession() {
  ForgetPendingTarget();
  asLookup_.reset();
  // The cycles' threads go first: their last deliveries reach members below.
  watch_.reset();
}

void TTraceSession::StartCycles(int hops) {
  const TRepeatSettings& repeat = settings_.Repeat;
  stats_.assign(static_cast<size_t>(hops), THopStats(repeat.History));
  lastResponder_.assign(static_cast<size_t>(hops), std::string());
  for (size_t row = 0; row < table_.Rows().size() && row < lastResponder_.size(); ++row) {
    const TResultRow& shown = table_.Rows()[row];
    if (!RouterAddress(shown.IP)) continue;
    lastResponder_[row] = shown.IP;
    if (!shown.Host.empty() && shown.Host != "unknown") names_[shown.IP] = shown.Host;
  }
  cycling_ = true;
  cyclesSent_ = 0;

  TWatchSettings watch;
  watch.Host = settings_.Host;
  watch.Hops = hops;
  watch.Cycles = repeat.Forever ? 0 : repeat.Cycles;
  watch.Interval = Microseconds(repeat.IntervalSeconds);
  watch.Timeout = Microseconds(repeat.WaitSeconds());
  watch.Lookup = settings_.Lookup;
  for (const auto& [address, name] : names_) watch.Named.insert(address);
  watch.DnsServer = settings_.DnsServer;
  watch.DnsPort = settings_.DnsPort;
  TWatchEvents events;
  events.Sent = [this](int hop, uint64_t) {
    THopStats& stats = stats_[static_cast<size_t>(hop - 1)];
    stats.ProbeSent();
    listener_.HopStatsChanged(hop, stats);
  };
  events.Settled = [this](const TProbeOutcome& outcome) { Settle(outcome); };
  events.Named = [this](const std::string& address, const std::string& name) { NameResponder(address, name); };
  events.Ended = [this](uint64_t cycles) {
    cycling_ = false;
    cyclesSent_ = cycles;
    listener_.CyclesEnded(cycles);
  };
  try {
    watch_ = std::make_unique<TRouteWatch>(watch, handoff_, network_, std::move(events));
  } catch (const std::exception& failure) {
    // Without their threads there are no cycles; the trace itself stands.
    cycling_ = false;
    log_.push_back({kMsgError, std::string("Cannot repeat the probes: ") + failure.what()});
    listener_.LogLine(log_.back());
    listener_.CyclesEnded(0);
  }
}

void TTraceSession::Settle(const TProbeOutcome& outcome) {
  const size_t index = static_cast<size_t>(outcome.Hop - 1);
  THopStats& stats = stats_[index];
  if (outcome.Address.empty()) {
    stats.ProbeLost(outcome.Cycle);
    listener_.HopStatsChanged(outcome.Hop, stats);
    return;
  }
  const bool firstFromThere = stats.ReplyArrived(outcome.Cycle, outcome.RoundTripMs, outcome.Address);
  std::string& last = lastResponder_[index];
  if (firstFromThere) {
    AskAs(outcome.Address);
    // Else the watch looks the name up itself (NameResponder then follows).
    if (auto known = names_.find(outcome.Address); known != names_.end())
      stats.NameResponder(outcome.Address, known->second);
    if (!last.empty() && last != outcome.Address) {
      log_.push_back({kMsgRouteChanged, "Route changed at Hop #" + std::to_string(outcome.Hop) + ": " + last +
                                            " -> " + outcome.Address + " at " + UtcTimeNow()});
      listener_.LogLine(log_.back());
    }
  }
  last = outcome.Address;
  listener_.HopStatsChanged(outcome.Hop, stats);
}

void TTraceSession::NameResponder(const std::string& address, const std::string& name) {
  names_[address] = name;
  for (size_t index = 0; index < stats_.size(); ++index) {
    for (const TResponder& responder : stats_[index].Responders()) {
      if (responder.Address != address) continue;
      stats_[index].NameResponder(address, name);
      listener_.HopStatsChanged(static_cast<int>(index + 1), stats_[index]);
      break;
    }
  }
}

void TTraceSession::AskAs(const std::string& address) {
  if (!asLookup_ || !RouterAddress(address) || as_.count(address) != 0) return;
  // The lookup asks each address once; the session counts it once too.
  if (asAsked_.insert(address).second) {
    ++asWaiting_;
    asLookup_->Ask(address);
  }
}

void TTraceSession::AsArrived(const TAsInfo& info) {
  if (asWaiting_ > 0) --asWaiting_;
  const TAsInfo& kept = as_[info.Address] = info;
  listener_.AsKnown(kept);
}

const TAsInfo* TTraceSession::AsOf(const std::string& address) const {
  auto known = as_.find(address);
  return known == as_.end() ? nullptr : &known->second;
}

void TTraceSession::Begin(const TTraceSettings& settings) {
  // Cycles of an earlier trace end here; a new trace is asked for.
  watch_.reset();
  cycling_ = false;
  stats_.clear();
  names_.clear();
  asLookup_.reset();
  as_.clear();
  asAsked_.clear();
  asWaiting_ = 0;
  Clear();
  settings_ = settings;
  tracing_ = true;
  finishStatus_ = 0;
  hopsDiscovered_ = 0;
  if (settings.AsLookup) {
    TAsLookupSettings lookup;
    lookup.DnsServer = settings.DnsServer;
    lookup.DnsPort = settings.DnsPort;
    lookup.Zones = settings.AsZones;
    try {
      asLookup_ = std::make_unique<TAsLookup>(lookup, handoff_, [this](const TAsInfo& info) { AsArrived(info); });
    } catch (const std::exception& failure) {
      // Without its threads there are no AS numbers; the trace itself stands.
      log_.push_back({kMsgError, std::string("Cannot look up AS numbers: ") + failure.what()});
      listener_.LogLine(log_.back());
    }
  }
}

bool TTraceSession::Start(const TTraceSettings& settings) {
  if (tracing_) return false;
  Begin(settings);
  route_->Start(settings);
  return true;
}

bool TTraceSession::StartResolving(const TTraceSettings& settings) {
  if (tracing_) return false;
  // An address (IPv4 or IPv6) needs no resolver: it is taken as it stands at once.
  if (TIdStack::IsAddress(settings.Host)) return Start(settings);
  Begin(settings);
  auto pending = std::make_shared<TPendingTarget>();
  pending->session = this;
  pendingTarget_ = pending;
  ResolveInBackground(settings.Host, network_, [pending, handoff = handoff_](TTargetAnswer answer) {
    std::lock_guard<std::mutex> guard(pending->mutex);
    if (!pending->wanted) return;
    handoff->Post([pending, answer = std::move(answer)]() mutable {
      if (pending->session) pending->session->TargetResolved(std::move(answer));
    });
  });
  return true;
}

void TTraceSession::TargetResolved(TTargetAnswer answer) {
  ForgetPendingTarget();
  answers_->SetAnswer(std::move(answer));
  route_->Start(settings_);
}

void TTraceSession::ForgetPendingTarget() {
  if (!pendingTarget_) return;
  {
    std::lock_guard<std::mutex> guard(pendingTarget_->mutex);
    pendingTarget_->wanted = false;
  }
  pendingTarget_->session = nullptr;
  pendingTarget_.reset();
}

void TTraceSession::Cancel() {
  if (pendingTarget_) {
    ForgetPendingTarget();
    tracing_ = false;
    finishStatus_ = kFinishCancelled;
    listener_.Finished(kFinishCancelled, 0);
    return;
  }
  route_->Cancel();
  if (watch_) watch_->Stop();
  if (asLookup_) asLookup_->Stop();
  asWaiting_ = 0;
}

bool TTraceSession::Running() const { return route_->Running; }

void TTraceSession::Clear() {
  table_.Clear();
  log_.clear();
}

void TTraceSession::AppendLoaded(const std::string& hop, const std::string& ip, const std::string& host,
                                 const std::string& time) {
  table_.AppendLoaded(hop, ip, host, time);
  listener_.RowChanged(static_cast<int>(table_.Rows().size()), table_.Rows().back(), false);
}
