/*
 * Backs THopNetwork with real sockets: TIcmpEchoProbe and TDnsNameLookup adapt TIdIcmpClient and
 * TIdDNSResolver to the engine's probe and lookup interfaces, and TSocketHopNetwork makes a fresh
 * one for each request and runs the checks done before a trace. Each probe and lookup is given the
 * trace's cancel signal when it is built, so firing that signal ends its waits. DefaultHopNetwork
 * binds a new instance to one address family, which only ResolveHost uses.
 */
#include "engine/hop_network.h"

#include "net/dns_resolver.h"
#include "net/icmp_socket.h"
#include "net/socket_handle.h"
#include "net/stack.h"

namespace {

class TIcmpEchoProbe : public TEchoProbe {
public:
  explicit TIcmpEchoProbe(std::shared_ptr<const CancelSignal> cancel) {
    client_.SetCancelSignal(std::move(cancel));
  }
  void SetTtl(int ttl) override { client_.SetTtl(ttl); }
  int Ttl() const override { return client_.Ttl; }
  // The hop thread calls this before every send of its probe loop, so each attempt can carry its
  // own receive wait.
  void SetTarget(const std::string& host, int receiveTimeoutMs) override {
    client_.Host = host;
    client_.Protocol = 1;
    client_.Port = 0;
    client_.ReceiveTimeout = receiveTimeoutMs;
  }
  void SendEcho(const std::string& payload, uint16_t sequence) override { client_.SendEcho(payload, sequence); }
  void SendEchoes(const std::string& payload, std::span<const uint16_t> sequences) override {
    client_.SendEchoes(payload, sequences);
  }
  void SetWaitLimit(std::function<std::chrono::microseconds()> limit) override { client_.WaitLimit = std::move(limit); }
  const TReplyStatus& ReplyStatus() const override { return client_.ReplyStatus(); }

private:
  TIdIcmpClient client_;
};

class TDnsNameLookup : public TNameLookup {
public:
  TDnsNameLookup(const std::string& server, int port, int receiveTimeoutMs,
                 std::shared_ptr<const CancelSignal> cancel) {
    resolver_.ReceiveTimeout = receiveTimeoutMs;
    // Asks only for PTR records, with recursion allowed, so the configured server does the whole
    // reverse lookup.
    resolver_.QueryRecords = TQueryType{TQueryRecordTypes::qtPTR};
    resolver_.AllowRecursiveQueries = true;
    resolver_.Host = server;
    resolver_.Port = port;
    resolver_.SetCancelSignal(std::move(cancel));
  }
  void Resolve(const std::string& address) override {
    // Without any nameserver the resolver would fail with a socket error, which ends a hop thread
    // silently and leaves its wave to time out; a machine without DNS just gets unnamed hops.
    if (resolver_.Host.empty()) throw EIdDnsResolverError("No DNS server configured");
    resolver_.Resolve(address);
  }
  std::optional<std::string> FirstName() const override {
    // Only the first record counts: a first record that is not a TNAMERecord, such as an SOA,
    // gives no name even when later records carry one, and an empty answer gives none.
    if (resolver_.QueryResult.Count() == 0) return std::nullopt;
    if (auto* name = dynamic_cast<const TNAMERecord*>(&resolver_.QueryResult[0])) return name->TargetName;
    return std::nullopt;
  }

private:
  TIdDNSResolver resolver_;
};

class TSocketHopNetwork : public THopNetwork {
public:
  explicit TSocketHopNetwork(TAddressFamily family) : family_(family) {}
  std::string ResolveHost(const std::string& host) override { return TIdStack::ResolveHost(host, family_); }
  std::string IcmpUnavailableReason() override {
    // An empty string means some kind of ICMP socket can be opened; the permission advice comes
    // back only when none can.
    if (AvailableIcmpSocketKind() != TIcmpSocketKind::None) return {};
    return IcmpPermissionAdvice();
  }
  // IPv4 targets keep their behaviour; an IPv6 one needs ICMPv6 sockets and a route (a UDP
  // connect sends nothing and fails at once without one).
  std::string TargetUnreachableReason(const std::string& address) override {
    if (!TIdStack::IsIPv6Address(address)) return {};
    if (AvailableIcmpSocketKind(AF_INET6) == TIcmpSocketKind::None)
      return "Cannot trace " + address + ": this machine opens no ICMPv6 socket (is IPv6 turned off?)";
    // A failed socket allocation and a failed connect both become the reason text; exceptions that
    // are not EIdException reach the caller. The handle goes out of scope when the block ends.
    try {
      TIdSocketHandle route;
      route.Allocate(SOCK_DGRAM, 0, AF_INET6);
      route.PeerIP = address;
      route.PeerPort = 9;
      route.Connect();
    } catch (const EIdException& error) {
      return "Cannot trace " + address + ": " + error.what();
    }
    return {};
  }
  std::unique_ptr<TEchoProbe> NewProbe(std::shared_ptr<const CancelSignal> cancel) override {
    return std::make_unique<TIcmpEchoProbe>(std::move(cancel));
  }
  std::unique_ptr<TNameLookup> NewLookup(const std::string& server, int port, int receiveTimeoutMs,
                                         std::shared_ptr<const CancelSignal> cancel) override {
    return std::make_unique<TDnsNameLookup>(server, port, receiveTimeoutMs, std::move(cancel));
  }

private:
  TAddressFamily family_;
};

}  // namespace

std::shared_ptr<THopNetwork> DefaultHopNetwork(TAddressFamily family) {
  return std::make_shared<TSocketHopNetwork>(family);
}
