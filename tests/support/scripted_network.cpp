/*
 * Answers trace probes and reverse lookups from a fixed ScriptedRoute instead of the wire. Each
 * ScriptedProbe or ScriptedLookup refers back to its ScriptedNetwork for the route, the counters
 * and the release state; counts kept in maps are guarded by its mutex. A probe checks what it
 * sends with gtest expectations, then Answer picks its hop's outcome.
 */
#include "scripted_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "net/dns_message.h"
#include "net/exceptions.h"

namespace test {

using namespace std::chrono_literals;

namespace {

class ScriptedProbe : public TEchoProbe {
public:
  ScriptedProbe(ScriptedNetwork& network, std::shared_ptr<const CancelSignal> cancel)
      : network_(network), cancel_(std::move(cancel)) {}
  void SetTtl(int ttl) override { ttl_ = ttl; }
  int Ttl() const override { return ttl_; }
  void SetTarget(const std::string& host, int receiveTimeoutMs) override {
    host_ = host;
    timeout_ = receiveTimeoutMs;
  }
  void SendEcho(const std::string& payload, uint16_t sequence) override;
  void SendEchoes(const std::string& payload, std::span<const uint16_t> sequences) override;
  // Scripted replies come when the script says; the wait policy is the real client's concern.
  void SetWaitLimit(std::function<std::chrono::microseconds()>) override {}
  const TReplyStatus& ReplyStatus() const override { return status_; }

private:
  // The script's outcome for this probe's hop, however many requests went out.
  void Answer();

  ScriptedNetwork& network_;
  std::shared_ptr<const CancelSignal> cancel_;
  int ttl_ = 128;
  int timeout_ = 0;
  std::string host_;
  TReplyStatus status_;
};

class ScriptedLookup : public TNameLookup {
public:
  ScriptedLookup(ScriptedNetwork& network, std::shared_ptr<const CancelSignal> cancel)
      : network_(network), cancel_(std::move(cancel)) {}
  void Resolve(const std::string& address) override;
  std::optional<std::string> FirstName() const override { return name_; }

private:
  ScriptedNetwork& network_;
  std::shared_ptr<const CancelSignal> cancel_;
  std::optional<std::string> name_;
};

}  // namespace

std::string ScriptedNetwork::ResolveHost(const std::string& host) {
  // The target's name or its address itself resolves; anything else throws.
  if (host == "target.lab" || host == kScriptedTarget) return kScriptedTarget;
  throw std::runtime_error("no such host");
}

std::unique_ptr<TEchoProbe> ScriptedNetwork::NewProbe(std::shared_ptr<const CancelSignal> cancel) {
  return std::make_unique<ScriptedProbe>(*this, std::move(cancel));
}

std::unique_ptr<TNameLookup> ScriptedNetwork::NewLookup(const std::string& server, int port, int,
                                                        std::shared_ptr<const CancelSignal> cancel) {
  // Counted before the lookup exists, so a test sees every request for one; the receive time-out
  // is ignored.
  ++lookups;
  {
    std::lock_guard<std::mutex> guard(mutex);
    lookupServers.insert(server + ":" + std::to_string(port));
  }
  return std::make_unique<ScriptedLookup>(*this, std::move(cancel));
}

void ScriptedProbe::SendEcho(const std::string& payload, uint16_t sequence) {
  EXPECT_EQ(payload, "AA");
  EXPECT_EQ(host_, kScriptedTarget);
  // The cycles after a trace number their probes and wait as their settings say.
  if (!network_.route.cycles) {
    EXPECT_EQ(sequence, ttl_);
    EXPECT_GE(timeout_, 2000);
    EXPECT_LE(timeout_, 2999);
  }
  ++network_.probes;
  Answer();
}

void ScriptedProbe::SendEchoes(const std::string& payload, std::span<const uint16_t> sequences) {
  EXPECT_EQ(payload, "AA");
  EXPECT_EQ(host_, kScriptedTarget);
  std::set<uint16_t> distinct(sequences.begin(), sequences.end());
  EXPECT_EQ(distinct.size(), sequences.size())
      << "the replies of attempts with one sequence number cannot be told apart";
  // One Answer serves the whole batch, so probesOfHop counts this call once while `probes` counts
  // each sequence.
  network_.probes += static_cast<int>(sequences.size());
  ++network_.exchanges;
  Answer();
}

void ScriptedProbe::Answer() {
  const ScriptedRoute& route = network_.route;
  const int ttl = ttl_;
  int probesBefore;
  {
    std::lock_guard<std::mutex> guard(network_.mutex);
    probesBefore = network_.probesOfHop[ttl]++;
  }
  const auto move = route.movesAfter.find(ttl);
  const bool moved = move != route.movesAfter.end() && probesBefore >= move->second;
  const auto hang = route.hangsAfter.find(ttl);
  const bool hangs = route.hanging.count(ttl) || (hang != route.hangsAfter.end() && probesBefore >= hang->second);
  // Dying and malformed hops throw before any hang, so they never wait for a release.
  if (route.dying.count(ttl)) throw std::runtime_error("socket gone");
  if (route.malformed.count(ttl)) throw EIdIcmpException::NonEchoType();
  bool cutShort = false;
  if (hangs) {
    ++network_.hangingNow;
    // Wait for the release, or for the cancel signal as a real socket wait would.
    for (int slice = 0; slice < 400; ++slice) {
      {
        // Waits in 25 ms slices so the cancel signal is checked between them. After 400 slices (10
        // s) with neither a release nor a cancel, the probe answers as its hop normally would.
        std::unique_lock<std::mutex> lock(network_.mutex);
        if (network_.releasedChanged.wait_for(lock, 25ms, [&] { return network_.released; })) break;
      }
      if (cancel_->Fired()) {
        cutShort = true;
        break;
      }
    }
    --network_.hangingNow;
  }
  TReplyStatus status;
  status.RoundTripMs = static_cast<uint32_t>(ttl);
  if (cutShort) {
    // As a real socket wait that the cancel ended: nothing arrived in time.
    status.FromAddress = "0.0.0.0";
    status.Status = icTimeout;
  } else if (route.foreign.count(ttl)) {
    status = TReplyStatus{};  // the wait ended with nothing accepted
  } else if (route.silent.count(ttl)) {
    // A real time-out comes after the others' replies.
    std::this_thread::sleep_for(200ms);
    status.FromAddress = "0.0.0.0";
    status.Status = icTimeout;
  } else if (route.unreachableAt && ttl >= route.unreachableAt) {
    // Every hop at or beyond unreachableAt answers from that one router: with unreachableAt 5, TTL
    // 7 gets "unreachable" from 198.18.1.5.
    status.FromAddress = RouterAddress(route.unreachableAt);
    status.Status = icUnreachable;
  } else if (moved) {
    status.FromAddress = SecondAddress(ttl);
    status.Status = ttl >= route.distance ? icEchoReply : icTtlExpired;
  } else if (ttl >= route.distance) {
    status.FromAddress = kScriptedTarget;
    status.Status = icEchoReply;
  } else {
    status.FromAddress = RouterAddress(ttl);
    status.Status = icTtlExpired;
  }
  status_ = status;
}

void ScriptedLookup::Resolve(const std::string& address) {
  // Cleared first, so a lookup that throws or finds no name leaves no name from an earlier call.
  name_.reset();
  {
    std::lock_guard<std::mutex> guard(network_.mutex);
    ++network_.resolvesOf[address];
  }
  // Checked in this order, so an address in more than one set gets the first outcome that matches.
  if (network_.route.ptrFails.count(address)) throw EIdDnsResolverError("DNS Server Reports Query Name Error");
  if (network_.route.ptrNoName.count(address)) return;
  if (network_.route.ptrRefused.count(address)) throw EIdSocketError(10061);
  if (network_.route.ptrHanging) {
    ++network_.hangingNow;
    // Ends early on the cancel signal, otherwise after 400 × 25 ms; either way the lookup then
    // fails with a time-out.
    for (int slice = 0; slice < 400 && !cancel_->Fired(); ++slice) std::this_thread::sleep_for(25ms);
    --network_.hangingNow;
    throw EIdDnsResolverError("Timed out");
  }
  const std::string last = address.substr(address.rfind('.') + 1);
  if (address == kScriptedTarget)
    name_ = "target.lab";
  else
    name_ = (address.rfind("198.18.2.", 0) == 0 ? "b" : "r") + last + ".lab";
}

}  // namespace test
