#include "net/anti_freeze.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::atomic<TIdAntiFreeze*> activeInstance{nullptr};
// Written only together with the hook; read by every wait on every thread to learn that it is not
// the user-interface thread before anything else is touched.
std::atomic<std::thread::id> uiThread{};
std::mutex hookLock;
TIdAntiFreeze::ProcessMessagesHook processHook;

}  // namespace

TIdAntiFreeze::TIdAntiFreeze() { activeInstance = this; }

TIdAntiFreeze::~TIdAntiFreeze() {
  TIdAntiFreeze* self = this;
  activeInstance.compare_exchange_strong(self, nullptr);
}

void TIdAntiFreeze::SetProcessMessagesHook(ProcessMessagesHook hook) {
  std::lock_guard guard(hookLock);
  uiThread = hook ? std::this_thread::get_id() : std::thread::id();
  processHook = std::move(hook);
}

bool TIdAntiFreeze::ShouldUse() {
  if (uiThread.load() != std::this_thread::get_id()) return false;
  TIdAntiFreeze* instance = activeInstance.load();
  return instance != nullptr && instance->Active;
}

int TIdAntiFreeze::IdleSlice() {
  TIdAntiFreeze* instance = activeInstance.load();
  return instance ? std::max(1, instance->IdleTimeOut) : 250;
}

void TIdAntiFreeze::DoProcess(bool idle) {
  if (!ShouldUse()) return;
  TIdAntiFreeze* instance = activeInstance.load();
  if (instance->OnlyWhenIdle && !idle) return;
  bool all = instance->ApplicationHasPriority;
  ProcessMessagesHook hook;
  {
    // A copy, so that a handler run by the hook may replace the hook.
    std::lock_guard guard(hookLock);
    hook = processHook;
  }
  if (hook) hook(all);
}
