#pragma once
// A network for the trace engine that answers from a script instead of the wire: what a lab
// cannot produce on demand (a hop thread that dies, a wave that never finishes, a probe that
// waits until released, a lookup that fails with a socket error), for any test of the engine or
// of a front end over it. Probes check what the hop threads send (payload, sequence, target).

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/hop_network.h"
#include "net/cancel_signal.h"

namespace test {

// The target's address; "target.lab" resolves to it, every other name fails.
constexpr const char* kScriptedTarget = "198.18.9.9";

// Router `ttl`'s address; its name is "r<ttl>.lab", the target's "target.lab".
inline std::string RouterAddress(int ttl) { return "198.18.1." + std::to_string(ttl); }

// A route as the scripted network answers it.
struct ScriptedRoute {
  int distance = 12;            // the target answers echo requests from this many hops on
  std::set<int> silent;         // routers that never answer (three time-outs)
  std::set<int> foreign;        // only others' replies arrive: no reply address at all
  std::set<int> malformed;      // every exchange raises EIdIcmpException
  std::set<int> dying;          // SendEcho raises something the hop thread does not expect
  std::set<int> hanging;        // SendEcho waits for the cancel signal or the release
  int unreachableAt = 0;        // router that answers "unreachable" for this hop and beyond
  std::set<std::string> ptrFails;     // resolver errors
  std::set<std::string> ptrNoName;    // answers without a name record
  std::set<std::string> ptrRefused;   // the DNS server's port is closed: a socket error
  bool ptrHanging = false;            // every lookup waits for the cancel signal
  std::string icmpReason;             // no ICMP socket when set
  // The probes of the cycles after a trace: any sequence number and wait.
  bool cycles = false;
  // Hop -> after this many of its probes it answers from its second address, SecondAddress(hop).
  std::map<int, int> movesAfter;
  // Hop -> after this many of its probes, each further one hangs as those of `hanging` do.
  std::map<int, int> hangsAfter;
};

// Where a moved hop answers from; its name is "b<ttl>.lab".
inline std::string SecondAddress(int ttl) { return "198.18.2." + std::to_string(ttl); }

class ScriptedNetwork : public THopNetwork {
public:
  explicit ScriptedNetwork(ScriptedRoute route) : route(std::move(route)) {}

  std::string ResolveHost(const std::string& host) override;
  std::string IcmpUnavailableReason() override { return route.icmpReason; }
  std::unique_ptr<TEchoProbe> NewProbe(std::shared_ptr<const CancelSignal> cancel) override;
  std::unique_ptr<TNameLookup> NewLookup(const std::string& server, int port, int receiveTimeoutMs,
                                         std::shared_ptr<const CancelSignal> cancel) override;

  // Lets hanging probes return (as if their reply had come very late).
  void Release() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      released = true;
    }
    releasedChanged.notify_all();
  }

  const ScriptedRoute route;
  std::atomic<int> probes{0};     // requests sent
  std::atomic<int> exchanges{0};  // calls of SendEchoes: waits shared by requests sent together
  std::atomic<int> lookups{0};
  std::map<std::string, int> resolvesOf;  // Resolve calls per address, under `mutex`
  std::map<int, int> probesOfHop;  // under `mutex`
  std::set<std::string> lookupServers;  // "ADDRESS:PORT" of every lookup made, under `mutex`
  std::atomic<int> hangingNow{0};
  std::mutex mutex;
  std::condition_variable releasedChanged;
  bool released = false;
};

}  // namespace test
