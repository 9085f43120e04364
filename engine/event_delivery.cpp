#include "engine/event_delivery.h"

TEventDelivery::TEventDelivery(std::shared_ptr<TEventHandoff> handoff)
    : handoff_(std::move(handoff)), state_(std::make_shared<State>()) {}

bool TEventDelivery::Deliver(std::function<void()> call) {
  auto state = state_;
  auto done = std::make_shared<bool>(false);  // guarded by state->mutex
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->shut) return false;
  }
  // The queued call holds the shared state only: it may run after the controller is gone, and
  // then it must find the delivery shut and do nothing.
  handoff_->Post([state, done, call = std::move(call)] {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->shut) return;
    }
    call();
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
