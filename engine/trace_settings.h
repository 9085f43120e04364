#pragma once
// The settings of one trace. The controller copies them when the trace starts; its threads read
// only that copy, so a front end may change its own fields at any time.

#include <string>

#include "engine/name_server.h"
#include "engine/wait_policy.h"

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
};
