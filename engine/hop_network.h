#pragma once
// Everything the trace engine asks of the network, behind one small interface: resolving the
// target, checking that ICMP sockets can be opened, one echo exchange at a time, and reverse
// lookups. The real implementation (DefaultHopNetwork) uses TIdIcmpClient, TIdDNSResolver and the
// socket layer; unit tests give a scripted one for what a lab cannot produce on demand (a thread
// that dies, a wave that never finishes).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/icmp_client.h"
#include "net/stack.h"

class CancelSignal;

// One ICMP echo client, used by one hop thread. SendEcho raises EIdIcmpException for a malformed
// or foreign reply; any other failure it (or SetTtl) raises ends the hop thread.
class TEchoProbe {
public:
  virtual ~TEchoProbe() = default;
  // Ttl := value; opens the socket when needed.
  virtual void SetTtl(int ttl) = 0;
  virtual int Ttl() const = 0;
  // Target (dotted address) and the wait for the reply; protocol ICMP, port 0.
  virtual void SetTarget(const std::string& host, int receiveTimeoutMs) = 0;
  virtual void SendEcho(const std::string& payload, uint16_t sequence) = 0;
  // One request per sequence number, all at once; the first reply to any of them ends the
  // exchange, and they share one wait (see TIdIcmpClient::SendEchoes).
  virtual void SendEchoes(const std::string& payload, std::span<const uint16_t> sequences) = 0;
  // When set, the wait for a reply ends once it has lasted what `limit` says (asked again while
  // waiting; see TIdIcmpClient::WaitLimit), as a time-out.
  virtual void SetWaitLimit(std::function<std::chrono::microseconds()> limit) = 0;
  // All zero with an empty FromAddress until an exchange completed.
  virtual const TReplyStatus& ReplyStatus() const = 0;
};

// One DNS resolver asking the trace's DNS server for PTR records, used by one hop thread. Resolve
// raises EIdDnsResolverError for an answer it refuses (or none in time); other failures end the
// hop thread.
class TNameLookup {
public:
  virtual ~TNameLookup() = default;
  virtual void Resolve(const std::string& address) = 0;
  // The name of the first record of the last answer when that record carries one (PTR, CNAME).
  virtual std::optional<std::string> FirstName() const = 0;
};

class THopNetwork {
public:
  virtual ~THopNetwork() = default;
  // The dotted IPv4 or the IPv6 address of `host`; raises (any exception) when it cannot be resolved.
  virtual std::string ResolveHost(const std::string& host) = 0;
  // Empty when a hop thread can open an ICMP socket; else the reason, with how to grant it.
  virtual std::string IcmpUnavailableReason() = 0;
  // Empty when probes can leave for `address` (resolved); else why not. A machine without IPv6,
  // or without a route to an IPv6 target, would otherwise leave every hop thread dead and the
  // wave waiting out its 25 s.
  virtual std::string TargetUnreachableReason(const std::string& /*address*/) { return {}; }
  // A fired `cancel` ends every network wait of the new object at once.
  virtual std::unique_ptr<TEchoProbe> NewProbe(std::shared_ptr<const CancelSignal> cancel) = 0;
  // A resolver asking `server` (dotted address; empty: every lookup fails) at `port`.
  virtual std::unique_ptr<TNameLookup> NewLookup(const std::string& server, int port, int receiveTimeoutMs,
                                                 std::shared_ptr<const CancelSignal> cancel) = 0;
};

// The network as the programs use it; targets resolve to an address of `family`.
std::shared_ptr<THopNetwork> DefaultHopNetwork(TAddressFamily family = TAddressFamily::Any);
