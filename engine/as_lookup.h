#pragma once
// TAsLookup: the network (AS) of each responder, asked of the IP-to-ASN service through the
// project's own DNS client, beside the trace and never in its way. Each address is asked once; its
// origin answer names the AS, whose name is asked once per AS (the per-AS cache) and shared by
// every address in it. Every address asked gets exactly one result, handed to the owner's thread
// without waiting for it, unless Stop came first.
//
// A few worker threads take the addresses in the order asked, so a long route's lookups overlap
// instead of queueing behind one slow answer.
//
// Threads: construct, Ask, Stop and destroy on the owner's thread, never from inside a delivered
// call of this object.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/event_delivery.h"
#include "net/as_answer.h"

class CancelSignal;

struct TAsLookupSettings {
  std::string DnsServer;  // dotted address; empty: every lookup ends "No DNS server configured"
  int DnsPort = 53;
  int TimeoutMs = 2000;  // each query's wait for its answer
  TAsZones Zones;
};

// What is known of one address's network.
struct TAsInfo {
  std::string Address;
  std::vector<uint32_t> Numbers;  // empty: no AS known; several: a multi-origin prefix
  std::string Prefix;             // the announced prefix that covers the address
  std::string Name;               // the first AS's name as the service gives it; empty when unknown
  // Why Numbers is empty: "no answer" (the service holds nothing for the address), "malformed
  // answer", "not an address", or the DNS client's error text ("TimedOut"...).
  std::string Problem;

  bool Found() const { return !Numbers.empty(); }
  // "64500", or "64500 64501" for several origins; empty when none.
  std::string NumberText() const;
  std::string ShortName() const { return ShortAsName(Name); }
  // The AS column of the fronts' tables: "AS64500 LABNET-A", "AS64501/64502 NAME" for several
  // origins, "AS???" when the lookup found none.
  std::string ColumnText() const;
  bool operator==(const TAsInfo&) const = default;
};

class TAsLookup {
public:
  TAsLookup(const TAsLookupSettings& settings, std::shared_ptr<TEventHandoff> handoff,
            std::function<void(const TAsInfo&)> found);
  // Stops, delivers nothing more and joins every thread.
  ~TAsLookup();
  TAsLookup(const TAsLookup&) = delete;
  TAsLookup& operator=(const TAsLookup&) = delete;

  // Queues `address`; an address asked before is not asked again (its result came or will come).
  void Ask(const std::string& address);
  // Ends every wait now; nothing more is delivered.
  void Stop();

private:
  void WorkLoop();
  TAsInfo LookUp(class TIdDNSResolver& resolver, const std::string& address);
  std::string AsName(TIdDNSResolver& resolver, uint32_t asn);

  const TAsLookupSettings settings_;
  std::function<void(const TAsInfo&)> found_;
  TEventDelivery delivery_;
  std::shared_ptr<CancelSignal> cancel_;

  std::mutex mutex_;
  std::condition_variable wanted_;
  bool stopped_ = false;
  std::deque<std::string> queue_;
  std::vector<std::string> asked_;
  std::map<uint32_t, std::string> names_;  // per AS: its name, empty when it has none
  std::set<uint32_t> namesAsked_;          // being asked by a worker now
  std::condition_variable nameKnown_;      // names_, namesAsked_
  std::vector<std::thread> threads_;
};
