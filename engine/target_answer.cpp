/*
 * Looks up a trace target ahead of time. ResolveInBackground turns the address, or the exception
 * it met, into a TTargetAnswer for its callback. TTargetAnswerNetwork then serves that answer to
 * one matching ResolveHost.
 */
#include "engine/target_answer.h"

#include <system_error>
#include <thread>

void ResolveInBackground(const std::string& host, std::shared_ptr<THopNetwork> network,
                         std::function<void(TTargetAnswer)> done) {
  auto resolve = [host, network, done] {
    TTargetAnswer answer{host, {}, {}};
    try {
      answer.address = network->ResolveHost(host);
    } catch (...) {
      answer.failure = std::current_exception();
    }
    done(std::move(answer));
  };
  try {
    std::thread(resolve).detach();
  } catch (const std::system_error&) {
    resolve();  // no thread to spare: resolve here, uninterruptibly
  }
}

std::string TTargetAnswerNetwork::ResolveHost(const std::string& host) {
  if (!answer_ || answer_->host != host) return inner_->ResolveHost(host);
  // The answer is used up: a later lookup of the same host asks the inner network again.
  TTargetAnswer answer = std::move(*answer_);
  answer_.reset();
  if (answer.failure) std::rethrow_exception(answer.failure);
  return answer.address;
}
