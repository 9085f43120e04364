#pragma once
// The settings of one trace. The controller copies them when the trace starts; its threads read
// only that copy, so a front end may change its own fields at any time.

#include <cstddef>
#include <string>

#include "engine/name_server.h"
#include "net/as_answer.h"
#include "engine/wait_policy.h"

// Cycles after the trace, each probing every hop of the route once more (TRouteWatch); off unless
// a front end asks for them.
struct TRepeatSettings {
  int Cycles = 0;        // with Forever off, 0 means no cycles
  bool Forever = false;  // until Cancel
  double IntervalSeconds = 1;
  double TimeoutSeconds = 0;  // a probe's wait; 0: the interval, but at least 2 s
  size_t History = 3600;      // results kept per hop
  bool On() const { return Forever || Cycles > 0; }
  double WaitSeconds() const { return TimeoutSeconds > 0 ? TimeoutSeconds : (IntervalSeconds > 2 ? IntervalSeconds : 2); }
};

struct TTraceSettings {
  std::string Host;  // name or dotted address; Start resolves it
  bool Lookup = true;
  int MaxHops = 30;
  int MaxParallel = 30;
  // Where the hop threads send their reverse lookups; an empty address names every hop "unknown".
  std::string DnsServer = PrimaryDnsServer;
  int DnsPort = 53;
  // Off unless a front end asks for traceroute's -w.
  TWaitPolicy Wait;
  TRepeatSettings Repeat;
  // The network (AS) of each responder, asked of the same DNS server as the names; off unless a
  // front end asks, as it sends two more queries per new address.
  bool AsLookup = false;
  TAsZones AsZones;
};
