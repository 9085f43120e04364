#include "cli/resolved_target.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// `inner` with the answer for one host given in advance.
class ResolvedTargetNetwork : public THopNetwork {
public:
  ResolvedTargetNetwork(std::shared_ptr<THopNetwork> inner, std::string host, std::string address,
                        std::exception_ptr failure)
      : inner_(std::move(inner)), host_(std::move(host)), address_(std::move(address)), failure_(std::move(failure)) {}

  std::string ResolveHost(const std::string& host) override {
    if (host != host_) return inner_->ResolveHost(host);
    if (failure_) std::rethrow_exception(failure_);
    return address_;
  }
  std::string IcmpUnavailableReason() override { return inner_->IcmpUnavailableReason(); }
  std::unique_ptr<TEchoProbe> NewProbe(std::shared_ptr<const CancelSignal> cancel) override {
    return inner_->NewProbe(std::move(cancel));
  }
  std::unique_ptr<TNameLookup> NewLookup(const std::string& server, int port, int receiveTimeoutMs,
                                         std::shared_ptr<const CancelSignal> cancel) override {
    return inner_->NewLookup(server, port, receiveTimeoutMs, std::move(cancel));
  }

private:
  std::shared_ptr<THopNetwork> inner_;
  std::string host_;
  std::string address_;
  std::exception_ptr failure_;
};

// Shared with the lookup thread, which may outlive the caller.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::string address;
  std::exception_ptr failure;
};

}  // namespace

std::shared_ptr<THopNetwork> ResolveTarget(const std::string& host, std::shared_ptr<THopNetwork> network,
                                           const std::function<bool()>& interrupted) {
  auto lookup = std::make_shared<Lookup>();
  auto resolve = [lookup, host, network] {
    std::string address;
    std::exception_ptr failure;
    try {
      address = network->ResolveHost(host);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(lookup->mutex);
    lookup->address = std::move(address);
    lookup->failure = std::move(failure);
    lookup->finished = true;
    lookup->done.notify_all();
  };
  try {
    std::thread(resolve).detach();
  } catch (const std::system_error&) {
    resolve();  // no thread to spare: resolve here, uninterruptibly
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  while (!lookup->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return lookup->finished; }))
    if (interrupted()) return nullptr;
  return std::make_shared<ResolvedTargetNetwork>(std::move(network), host, lookup->address, lookup->failure);
}
