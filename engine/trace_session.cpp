#include "engine/trace_session.h"

#include <arpa/inet.h>

#include <mutex>

#include "engine/target_answer.h"
#include "engine/trace_route.h"

// A target lookup in flight, shared with the thread that resolves. The session's side (`session`)
// is only touched on the owner's thread; `wanted` tells the resolving thread whether anyone still
// waits for its answer, so that nothing is posted once the session has gone.
struct TPendingTarget {
  std::mutex mutex;
  bool wanted = true;
  TTraceSession* session = nullptr;
};

namespace {

// A dotted address needs no resolver: it is taken as it stands at once.
bool IsDottedAddress(const std::string& host) {
  in_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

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
    listener_.RowChanged(index, table_.Rows()[static_cast<size_t>(index - 1)], list == kListAddress);
  };
  route_->OnFinish = [this](TTraceRoute& sender, int status, int hops) {
    tracing_ = false;
    finishStatus_ = status;
    hopsDiscovered_ = hops;
    settings_.Host = sender.Host;
    listener_.Finished(status, hops);
  };
}

TTraceSession::~TTraceSession() { ForgetPendingTarget(); }

void TTraceSession::Begin(const TTraceSettings& settings) {
  Clear();
  settings_ = settings;
  tracing_ = true;
  finishStatus_ = 0;
  hopsDiscovered_ = 0;
}

bool TTraceSession::Start(const TTraceSettings& settings) {
  if (tracing_) return false;
  Begin(settings);
  route_->Start(settings);
  return true;
}

bool TTraceSession::StartResolving(const TTraceSettings& settings) {
  if (tracing_) return false;
  if (IsDottedAddress(settings.Host)) return Start(settings);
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
