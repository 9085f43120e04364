#pragma once
// The target's address found before a trace starts, so that the thread that starts traces never
// waits for the system resolver: it cannot be interrupted, and a resolver that does not answer
// holds it for many seconds. The answer is looked up on a thread of its own and handed to the
// trace's network, which gives it to the controller's Start instead of asking again.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/hop_network.h"

// What the resolver said about one host: its address, or the failure it raised.
struct TTargetAnswer {
  std::string host;
  std::string address;
  std::exception_ptr failure;
};

// Resolves `host` through `network` on a detached thread and calls `done` there with the answer.
// With no thread to spare, resolves and calls `done` on the calling thread. `done` must own
// whatever it touches: the caller may be gone by then.
void ResolveInBackground(const std::string& host, std::shared_ptr<THopNetwork> network,
                         std::function<void(TTargetAnswer)> done);

// `inner`, except that the next ResolveHost of the host of a given answer returns that answer
// (its address, or its failure raised again) without asking.
class TTargetAnswerNetwork : public THopNetwork {
public:
  explicit TTargetAnswerNetwork(std::shared_ptr<THopNetwork> inner) : inner_(std::move(inner)) {}

  // The thread that starts traces, before the Start that is to use it.
  void SetAnswer(TTargetAnswer answer) { answer_ = std::move(answer); }

  std::string ResolveHost(const std::string& host) override;
  std::string IcmpUnavailableReason() override { return inner_->IcmpUnavailableReason(); }
  std::string TargetUnreachableReason(const std::string& address) override {
    return inner_->TargetUnreachableReason(address);
  }
  std::unique_ptr<TEchoProbe> NewProbe(std::shared_ptr<const CancelSignal> cancel) override {
    return inner_->NewProbe(std::move(cancel));
  }
  std::unique_ptr<TNameLookup> NewLookup(const std::string& server, int port, int receiveTimeoutMs,
                                         std::shared_ptr<const CancelSignal> cancel) override {
    return inner_->NewLookup(server, port, receiveTimeoutMs, std::move(cancel));
  }

private:
  std::shared_ptr<THopNetwork> inner_;
  std::optional<TTargetAnswer> answer_;
};
