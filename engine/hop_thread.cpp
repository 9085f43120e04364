#include "engine/hop_thread.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/trace_route.h"
#include "net/dns_message.h"
#include "net/random.h"
#include "net/stack.h"

namespace {

constexpr int kAttemptBudget = 4;
// Under a wait policy a hop's attempts go out together, as many as a silent hop makes one after
// another without one. Their sequence numbers tell their replies apart: the hop number plus a
// multiple of 64, so that they differ from every other hop's as well (hops stay below 50).
constexpr int kTogetherAttempts = 3;
constexpr uint16_t kAttemptSequenceStep = 64;
constexpr int kLookupBudget = 3;
constexpr int kBaseTimeoutMs = 2000;
constexpr char kTimedOutAddress[] = "0.0.0.0";

template <typename... Args>
std::string Format(const char* format, Args... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();
  return text;
}

}  // namespace

TGetHopThread::TGetHopThread(TTraceRoute& route, int hop, uint64_t wave,
                             std::shared_ptr<const TTraceSettings> settings, std::shared_ptr<const CancelSignal> cancel)
    : Route(route), Hop(hop), wave_(wave), settings_(std::move(settings)), cancel_(std::move(cancel)) {}

void TGetHopThread::Execute() {
  try {
    Run();
  } catch (...) {
    // A dead thread: the driver's wave wait notices it and reports it.
  }
}

bool TGetHopThread::Current() const { return wave_ == Route.wave_; }

void TGetHopThread::DoInfo() {
  Route.delivery_.Deliver([this] {
    if (Route.OnInfo) Route.OnInfo(Route, Msg, Code);
  });
}

void TGetHopThread::DoUpdate() {
  Route.delivery_.Deliver([this] {
    if (Route.OnUpdate) Route.OnUpdate(Route, Code, Hop);
  });
}

void TGetHopThread::Run() {
  using TOutcome = TTraceRoute::TOutcome;
  constexpr int slot = TTraceRoute::kTerminalSlot;

  // Set-up.
  std::unique_lock<std::mutex> lock(Route.Lock);
  if (!Current()) return;
  std::unique_ptr<TEchoProbe> probe = Route.network_->NewProbe(cancel_);
  std::unique_ptr<TNameLookup> lookup;
  bool terminal = false;
  int claimedFrom = 0;  // the hop number this thread claimed the terminal row with
  int pendingType = kMsgHopResult;
  int budget = kAttemptBudget;
  int r = 0;
  TReplyStatus reply;
  TOutcome outcome = TOutcome::None;
  using Clock = std::chrono::steady_clock;
  Clock::time_point sent;
  const TWaitPolicy policy = settings_->Wait;
  const int policyWaitMs = static_cast<int>(std::ceil(policy.MaxSeconds * 1000));
  if (policy.On())
    probe->SetWaitLimit([&route = Route, policy, hop = Hop] { return route.answered_.Limit(policy, hop); });
  std::array<uint16_t, kTogetherAttempts> togetherSequences{};
  for (int k = 0; k < kTogetherAttempts; ++k)
    togetherSequences[static_cast<size_t>(k)] = static_cast<uint16_t>(Hop + k * kAttemptSequenceStep);

  // Probe loop, always entered holding the lock.
  for (;;) {
    probe->SetTtl(Hop);
    r = Random(1000);
    probe->SetTarget(settings_->Host, policy.On() ? policyWaitMs : kBaseTimeoutMs + r);
    if (Route.Cancelled) goto finish;
    lock.unlock();
    sent = Clock::now();
    try {
      if (policy.On())
        probe->SendEchoes("AA", togetherSequences);
      else
        probe->SendEcho("AA", static_cast<uint16_t>(Hop));
    } catch (const EIdIcmpException&) {
      --budget;
    }
    const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
    lock.lock();
    if (!Current()) return;
    // What a higher hop's answer tells the lower hops' waiting probes (see TWaitPolicy).
    if (!probe->ReplyStatus().FromAddress.empty() && probe->ReplyStatus().Status != icTimeout)
      Route.answered_.Record(Hop, roundTrip);
    // A wait that Cancel cut short is no time-out of the router's: report nothing for it.
    if (Route.Cancelled && (probe->ReplyStatus().FromAddress.empty() || probe->ReplyStatus().Status == icTimeout))
      goto finish;
    if (probe->ReplyStatus().FromAddress.empty()) probe = Route.network_->NewProbe(cancel_);
    --budget;
    // Attempts that went out together were the hop's every attempt: it has answered or timed out.
    if (policy.On()) budget = 0;
    reply = probe->ReplyStatus();
    // "> 0" rather than "not 0": exceptions cost two, and a budget that jumped past 0 must still
    // end the loop.
    if (reply.FromAddress.empty() && budget > 0) continue;

    if (reply.FromAddress.empty()) {
      // The budget is spent without any reply address (every probe failed, or only others' replies
      // arrived): that is a hop that timed out, not the fresh client's all-zero "echo reply".
      reply.FromAddress = TIdStack::IsIPv6Address(settings_->Host) ? "::" : kTimedOutAddress;
      reply.Status = icTimeout;
      budget = 0;
    }
    switch (reply.Status) {
      case icEchoReply:
        Msg = Format("Hop #%d, Reached: %s ", Hop, reply.FromAddress.c_str());
        pendingType = kMsgHopResult;
        terminal = true;
        outcome = TOutcome::Reached;
        break;
      case icTtlExpired:
        Msg = Format("Hop #%d discovered, IP: %s, RTT=%d", probe->Ttl(), reply.FromAddress.c_str(),
                     static_cast<int>(reply.RoundTripMs));
        pendingType = kMsgHopResult;
        terminal = false;
        outcome = TOutcome::TtlExpired;
        break;
      case icUnreachable:
        Msg = "Destination network unreachable!";
        pendingType = kMsgError;
        terminal = true;
        outcome = TOutcome::Unreachable;
        break;
      default:  // icTimeout; icError is never the outcome of a completed exchange
        if (budget > 0) {
          --budget;
          continue;
        }
        Msg = "Time out!";
        pendingType = kMsgError;
        terminal = true;
        outcome = TOutcome::TimedOut;
        break;
    }
    break;
  }

  // Reporting, still holding the lock.
  if (!Msg.empty()) {
    Code = pendingType;
    DoInfo();
  }
  Route.HopTime[Hop] = static_cast<int32_t>(reply.RoundTripMs);
  Route.HopAddress[Hop] = terminal ? std::string() : reply.FromAddress;
  Route.outcome_[Hop] = outcome;
  if (!terminal) {
    Code = kListAddress;
    DoUpdate();
  }

  // Lookup phase. The terminal row is claimed also with Lookup off, so that the destination shows
  // in its row and the waves stop; only the name is left out then. A claim by a hop that timed
  // out gives way to a later hop that reached the target or was refused: with several waves the
  // silent router of an earlier wave would otherwise put "0.0.0.0" into the target's row.
  if (Route.Cancelled) goto finish;
  if (terminal) {
    if (!Route.HopAddress[slot].empty() &&
        (Route.slotClaim_.outcome != TOutcome::TimedOut || outcome == TOutcome::TimedOut))
      goto finish;
    Route.HopAddress[slot] = reply.FromAddress;
    Route.HopTime[slot] = static_cast<int32_t>(reply.RoundTripMs);
    Route.HopName[slot] = "";
    Route.slotClaim_ = {Hop, outcome};
    claimedFrom = Hop;
    Hop = slot;
  }
  if (!settings_->Lookup) goto finish;
  {
    lookup = Route.network_->NewLookup(settings_->DnsServer, settings_->DnsPort, kBaseTimeoutMs + r, cancel_);
    std::string lookupText = Route.HopAddress[Hop].str();
    const std::string address = lookupText;
    int lookupBudget = kLookupBudget;
    bool succeeded;
    do {
      succeeded = true;
      lock.unlock();
      try {
        lookup->Resolve(lookupText);
      } catch (const std::exception& error) {
        // The resolver's refusals and the socket's errors alike (no route to the server, port
        // unreachable): the router stays unnamed, and the error's text says why.
        if (--lookupBudget == 0) lookupText = error.what();
        succeeded = false;
      }
      lock.lock();
      if (!Current()) return;
      // A cancelled trace skips lookups; one under way makes no further attempts.
    } while (!succeeded && lookupBudget != 0 && !Route.Cancelled);
    // A lookup that Cancel cut short failed for no reason of the server's: report nothing.
    if (!succeeded && Route.Cancelled) goto finish;
    // The terminal row went to a hop that reached the target meanwhile: its lookup names it.
    if (Hop == slot && Route.slotClaim_.hop != claimedFrom) goto finish;

    // An answer without a name record (no records, or an authority SOA first) is a failure too.
    std::optional<std::string> name;
    if (succeeded) name = lookup->FirstName();
    Route.HopName[Hop] = name ? *name : std::string("unknown");
    if (Hop != slot) {
      Code = kListName;
      DoUpdate();
    }
    if (Route.OnInfo) {
      if (name) {
        Msg = Format("Resolved Hop #%d (%s) as %s", Hop, lookupText.c_str(), Route.HopName[Hop].str().c_str());
        Code = kMsgResolved;
      } else {
        Msg = Format("Failed to resolve Hop#%d (%s)", Hop, (succeeded ? address : lookupText).c_str());
        Code = kMsgError;
      }
      DoInfo();
    }
  }

finish:
  if (!lock.owns_lock()) lock.lock();
  lookup.reset();
  probe.reset();
  if (!Current()) return;
  if (--Route.PendingThreads <= 0) {
    // Set while still holding the lock, so a wave the driver has retired meanwhile cannot be
    // marked done by a late thread of it.
    Route.WaveDone.Set();
  }
}
