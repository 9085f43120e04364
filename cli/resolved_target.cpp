#include "cli/resolved_target.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/target_answer.h"
#include "net/stack.h"

namespace {

// Shared with the lookup thread, which may outlive the caller.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<TTargetAnswer> answer;
};

}  // namespace

std::shared_ptr<THopNetwork> ResolveTarget(const std::string& host, std::shared_ptr<THopNetwork> network,
                                           const std::function<bool()>& interrupted) {
  // An address is its own answer: no lookup to wait for, so no thread to start and wake, which on a
  // busy machine costs a trace of a near route a good part of its time.
  if (TIdStack::IsAddress(host)) return network;
  auto lookup = std::make_shared<Lookup>();
  ResolveInBackground(host, network, [lookup](TTargetAnswer answer) {
    std::lock_guard<std::mutex> guard(lookup->mutex);
    lookup->answer = std::move(answer);
    lookup->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(lookup->mutex);
  while (!lookup->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return lookup->answer.has_value(); }))
    if (interrupted()) return nullptr;
  auto answered = std::make_shared<TTargetAnswerNetwork>(std::move(network));
  answered->SetAnswer(std::move(*lookup->answer));
  return answered;
}
