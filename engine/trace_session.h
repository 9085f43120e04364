#pragma once
// TTraceSession: one trace as a front end sees it. It owns the controller, the results table as
// the main window shows it, the log and the finish state, and reports each change as a value, so
// neither the window nor zentiq-trace ever reads the controller's hop tables (which a hop thread
// may be holding Lock over while it waits for the owner's thread).
//
// Threads: every member runs on the owner's thread, the thread that runs the hand-off's calls;
// so does every listener call. The listener is called from inside the controller's events: it
// must not wait for a trace thread, and must not destroy the session.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/as_lookup.h"
#include "engine/event_handoff.h"
#include "engine/hop_network.h"
#include "engine/hop_stats.h"
#include "engine/results_table.h"
#include "engine/trace_settings.h"

class TTargetAnswerNetwork;
class TTraceRoute;
struct TPendingTarget;
struct TTargetAnswer;
class TRouteWatch;
struct TProbeOutcome;

// The log line of a hop that answered from an address it never answered from before, during the
// cycles after the trace: the route changed there.
enum : int { kMsgRouteChanged = 5 };

struct TLogLine {
  int Type;  // OnInfo's MsgType
  std::string Text;
  bool operator==(const TLogLine&) const = default;
};

class TTraceSessionListener {
public:
  virtual ~TTraceSessionListener() = default;
  // Row `index` (1-based) of the results table now reads `row`. Rows before it that did not exist
  // yet were appended blank (TResultRow{}) first, without a call each. `select`: the window makes
  // this row the selected one and scrolls it into view (a hop's address arrived).
  virtual void RowChanged(int index, const TResultRow& row, bool select) = 0;
  // Every message of the engine, in arrival order; the window shows types 3 and 4 only
  // (TResultsTable::ShownInLog).
  virtual void LogLine(const TLogLine& line) = 0;
  // The trace ended: 0 completed, 1 cancelled, 3 not started (OnFinish's FinishStatus).
  virtual void Finished(int finishStatus, int hopsDiscovered) = 0;
  // Cycles after the trace (TTraceSettings::Repeat): hop `hop`'s figures changed (a probe was
  // sent or settled, a responder was named). `stats` lives until the next Start.
  virtual void HopStatsChanged(int /*hop*/, const THopStats& /*stats*/) {}
  // The cycles ended (all sent and settled, or Cancel): `cycles` were sent.
  virtual void CyclesEnded(uint64_t /*cycles*/) {}
  // With TTraceSettings::AsLookup: what is known of a responder's network, once per address, as
  // its answers come (rows are never held back for it). `info` lives until the next Start.
  virtual void AsKnown(const TAsInfo& /*info*/) {}
};

class TTraceSession {
public:
  TTraceSession(std::shared_ptr<TEventHandoff> handoff, TTraceSessionListener& listener,
                std::shared_ptr<THopNetwork> network = DefaultHopNetwork());
  // Cancels a running trace and joins its threads (well under a second); nothing more reaches
  // the listener.
  ~TTraceSession();
  TTraceSession(const TTraceSession&) = delete;
  TTraceSession& operator=(const TTraceSession&) = delete;

  // Empties the table and the log, freezes `settings` for the trace's threads and starts it.
  // A previous trace's driver that is still delivering its end is waited for first. A trace that
  // cannot start (limits, unknown host, no ICMP socket) reports its one type-3 line and
  // Finished(3, 0) before Start returns. One trace at a time: while one is on (Tracing), Start
  // does nothing and returns false.
  bool Start(const TTraceSettings& settings);
  // The same, except that a host name is resolved on a thread of its own, so the owner's thread
  // never waits for the system resolver; the trace starts (or reports that the host is unknown)
  // from the hand-off once the answer is in. Meanwhile Tracing is true and Running false.
  bool StartResolving(const TTraceSettings& settings);
  // Ends the running trace promptly; it finishes with status 1. Messages the cancel itself
  // causes (cut-short waits) are not logged. A trace still waiting for its target's address
  // finishes at once, before Cancel returns. During the cycles after a trace, ends them: probes
  // still waiting count as neither answered nor lost, and CyclesEnded follows.
  void Cancel();

  // From Start until Finished has been reported.
  bool Tracing() const { return tracing_; }
  // The controller's Running flag: from a successful resolution until the driver is done.
  bool Running() const;

  const TResultsTable& Table() const { return table_; }
  const std::vector<TLogLine>& Log() const { return log_; }
  // The settings of the last Start, with Host replaced by the dotted address once resolved.
  const TTraceSettings& Settings() const { return settings_; }
  int FinishStatus() const { return finishStatus_; }
  int HopsDiscovered() const { return hopsDiscovered_; }
  // From the end of a completed trace with repeat settings until CyclesEnded has been reported.
  bool Cycling() const { return cycling_; }
  // Hop 1..HopsDiscovered's figures, element 0 for hop 1; empty without cycles.
  const std::vector<THopStats>& Stats() const { return stats_; }
  uint64_t CyclesSent() const { return cyclesSent_; }
  // The network of a responder once AsKnown reported it; null before, and without AsLookup.
  const TAsInfo* AsOf(const std::string& address) const;
  // Responders whose network is still being asked for (the trace may have finished already).
  bool AsPending() const { return asWaiting_ > 0; }

  // Empties the table and the log (the window's Clear Results; Open before loading a file).
  void Clear();
  // Appends a row as read from a results file (texts only, default icons) and reports it.
  void AppendLoaded(const std::string& hop, const std::string& ip, const std::string& host, const std::string& time);

private:
  void Begin(const TTraceSettings& settings);
  void TargetResolved(TTargetAnswer answer);
  void ForgetPendingTarget();
  void StartCycles(int hops);
  void Settle(const TProbeOutcome& outcome);
  void NameResponder(const std::string& address, const std::string& name);
  void AskAs(const std::string& address);
  void AsArrived(const TAsInfo& info);

  TTraceSessionListener& listener_;
  std::shared_ptr<TEventHandoff> handoff_;
  std::shared_ptr<THopNetwork> network_;
  // The network the controller uses: network_, with the target's address found beforehand.
  std::shared_ptr<TTargetAnswerNetwork> answers_;
  std::unique_ptr<TTraceRoute> route_;
  std::unique_ptr<TRouteWatch> watch_;
  // The lookup of the target of StartResolving while it runs.
  std::shared_ptr<TPendingTarget> pendingTarget_;
  TResultsTable table_;
  std::vector<TLogLine> log_;
  TTraceSettings settings_;
  bool tracing_ = false;
  int finishStatus_ = 0;
  int hopsDiscovered_ = 0;
  bool cycling_ = false;
  uint64_t cyclesSent_ = 0;
  std::vector<THopStats> stats_;
  std::vector<std::string> lastResponder_;  // per hop, the address of its latest reply
  std::map<std::string, std::string> names_;  // address -> name, from the trace and the lookups
  std::unique_ptr<TAsLookup> asLookup_;
  std::map<std::string, TAsInfo> as_;  // address -> its network, as reported
  std::set<std::string> asAsked_;
  size_t asWaiting_ = 0;
};
