#include "engine/trace_session.h"

#include "engine/trace_route.h"

TTraceSession::TTraceSession(std::shared_ptr<TEventHandoff> handoff, TTraceSessionListener& listener,
                             std::shared_ptr<THopNetwork> network)
    : listener_(listener), route_(std::make_unique<TTraceRoute>(std::move(handoff), std::move(network))) {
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

TTraceSession::~TTraceSession() = default;

void TTraceSession::Start(const TTraceSettings& settings) {
  Clear();
  settings_ = settings;
  tracing_ = true;
  finishStatus_ = 0;
  hopsDiscovered_ = 0;
  route_->Start(settings);
}

void TTraceSession::Cancel() { route_->Cancel(); }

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
