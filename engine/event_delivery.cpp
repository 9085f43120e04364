#include "engine/event_delivery.h"

TEventDelivery::TEventDelivery(std::shared_ptr<TEventHandoff> handoff,
                               std::function<void(const std::string&)> onCallFailed)
    : handoff_(std::move(handoff)), onCallFailed_(std::move(onCallFailed)), state_(std::make_shared<State>()) {}

namespace {

// Runs `call`; a handler that raises must not leave its sender (a hop thread holding Lock)
// waiting for ever, nor unwind into the owner's event loop.
void RunGuarded(const std::function<void()>& call, const std::function<void(const std::string&)>& onCallFailed) {
  std::string failure;
  try {
    call();
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  try {
    if (onCallFailed) onCallFailed(failure);
  } catch (...) {
    // The report itself failed: there is nobody left to tell.
  }
}

}  // namespace

bool TEventDelivery::Deliver(std::function<void()> call) {
  auto state = state_;
  auto done = std::make_shared<bool>(false);  // guarded by state->mutex
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->shut) return false;
  }
  // The queued call holds the shared state only: it may run after the controller is gone, and
  // then it must find the delivery shut and do nothing.
  handoff_->Post([state, done, call = std::move(call), onCallFailed = onCallFailed_] {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->shut) return;
    }
    RunGuarded(call, onCallFailed);
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      *done = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  state->changed.wait(lock, [&] { return *done || state->shut; });
  return *done;
}

bool TEventDelivery::Send(std::function<void()> call) {
  auto state = state_;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->shut) return false;
  }
  // Shut runs on the owner's thread too, so it cannot come between this check and the call.
  handoff_->Post([state, call = std::move(call), onCallFailed = onCallFailed_] {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->shut) return;
    }
    RunGuarded(call, onCallFailed);
  });
  return true;
}

void TEventDelivery::Shut() {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->shut = true;
  }
  state_->changed.notify_all();
}

bool TEventDelivery::IsShut() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->shut;
}
