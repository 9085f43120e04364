#pragma once
// TTraceRoute, the trace controller: the settings of a trace, the per-hop result tables the
// windows show, the lock and the completion event shared by the trace's threads, and the three
// events through which results reach the owner's thread.
//
// Threads: Start runs on the owner's thread; the driver (TMainThread) and the hop threads
// (TGetHopThread) run on their own and hand every event to the owner's thread through the
// TEventHandoff given to the constructor, waiting until the handler returned. Hop threads hand off
// while holding Lock, so handlers read HopAddress/HopTime/HopName directly and never take Lock.
//
// Unlike threads that free themselves, every thread of a controller is joined by it: destroying
// a controller while a trace runs cancels the trace, wakes every network wait at once, delivers
// nothing more and joins every thread before the tables go away.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/event_delivery.h"
#include "engine/hop_network.h"
#include "engine/manual_reset_event.h"
#include "engine/short_string.h"
#include "engine/trace_settings.h"

class CancelSignal;
class TTraceRoute;
class TThreadSet;

using TOnFinishEvent = std::function<void(TTraceRoute& ASender, int FinishStatus, int HopsDiscovered)>;
using TOnInfoEvent = std::function<void(TTraceRoute& ASender, const std::string& Msg, int MsgType)>;
using TOnUpdateEvent = std::function<void(TTraceRoute& ASender, int List, int Index)>;

// OnUpdate's List.
enum : int { kListAddress = 0, kListName = 1 };
// OnInfo's MsgType.
enum : int { kMsgHopResult = 0, kMsgResolved = 2, kMsgError = 3, kMsgTrace = 4 };
// OnFinish's FinishStatus. kFinishNotStarted: the target could not be resolved, or the trace
// could not start at all (settings outside the limits, no ICMP socket); HopsDiscovered is 0.
enum : int { kFinishCompleted = 0, kFinishCancelled = 1, kFinishNotStarted = 3 };

class TTraceRoute {
public:
  static constexpr int kTerminalSlot = 50;  // row of the terminal result
  static constexpr int kRows = 50;          // rows 1..50; element 0 is unused
  static constexpr int kHighestHop = 49;    // route hops use rows 1..49
  static constexpr int kWaveTimeoutMs = 25000;
  // How long Start waits for a driver that delivered its end to be gone (it has only to clear
  // Running); a bound, not an expected time.
  static constexpr int kDriverEndMs = 5000;

  // `handoff` runs the events on the owner's thread; `network` is how the threads probe.
  explicit TTraceRoute(std::shared_ptr<TEventHandoff> handoff,
                       std::shared_ptr<THopNetwork> network = DefaultHopNetwork());
  // Cancels a running trace, wakes its network waits, delivers nothing more and joins every
  // thread. Call on the owner's thread, outside the controller's own event handlers.
  ~TTraceRoute();
  TTraceRoute(const TTraceRoute&) = delete;
  TTraceRoute& operator=(const TTraceRoute&) = delete;

  // Owner thread: waits for an earlier trace's driver that has delivered its end to finish
  // ending, clears the tables, resolves Host and starts the driver with a frozen copy of the
  // settings fields. Failures (settings outside
  // the limits, an unknown host, no ICMP socket) are reported on this thread before it returns,
  // as one OnInfo of type 3 and OnFinish(3, 0).
  void Start();
  // The same with every setting taken from `settings`.
  void Start(const TTraceSettings& settings);
  // Any thread: raises Cancelled and wakes the running trace's network waits; the trace then
  // ends promptly with FinishStatus 1.
  void Cancel();

  // Empty when MaxHops and MaxParallel are within the tables' limits, else why not.
  static std::string CheckLimits(int maxHops, int maxParallel);

  // --- Fields, in the order the threads share them.
  TManualResetEvent WaveDone;
  int PendingThreads = 0;  // guarded by Lock
  std::mutex Lock;
  std::string Host;
  bool Lookup = true;
  int MaxHops = 30;
  int MaxParallel = 30;
  // Where the hop threads send their reverse lookups (the primary DNS server unless a front end
  // names another).
  std::string DnsServer = PrimaryDnsServer;
  int DnsPort = 53;
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Running{false};
  TOnFinishEvent OnFinish;
  TOnInfoEvent OnInfo;
  TOnUpdateEvent OnUpdate;
  // Rows 1..50, element 0 unused. Written by hop threads under Lock; read by handlers during an
  // event and by anyone once Running is false.
  std::array<TShortString, kRows + 1> HopAddress{};
  std::array<int32_t, kRows + 1> HopTime{};
  std::array<TShortString, kRows + 1> HopName{};

  // How long the driver waits for a wave (kWaveTimeoutMs); tests shorten it.
  int WaveTimeoutMs = kWaveTimeoutMs;

private:
  friend class TMainThread;
  friend class TGetHopThread;

  // How a hop's probe ended, kept for the choice of the final row.
  enum class TOutcome : uint8_t { None, TtlExpired, Reached, Unreachable, TimedOut };

  // The final row: the first hop that reached the target or an unreachable report; without one,
  // the row after the last row that holds an address. Under Lock.
  int FinalRowLocked() const;

  TEventDelivery delivery_;
  std::shared_ptr<THopNetwork> network_;
  std::unique_ptr<TThreadSet> threads_;
  std::mutex cancelMutex_;  // guards signals_
  // One per trace whose threads may still run, the running trace's last. A fired signal stays
  // fired, so Cancel needs a fresh one for every trace. The trace's threads own it: its
  // descriptor goes with the last of them, not with the next Start.
  std::vector<std::weak_ptr<CancelSignal>> signals_;
  std::atomic<bool> dying_{false};
  // Guarded by cancelMutex_: the number of the latest trace. A driver clears Running only for
  // its own trace, so a trace started while an older driver is still ending stays running.
  uint64_t trace_ = 0;
  // The latest driver has ended; Start waits for it once its end was delivered (then it has
  // nothing left to hand to the owner's thread, so the wait cannot deadlock).
  TManualResetEvent driverEnded_;
  bool finishDelivered_ = false;  // owner thread only
  // Under Lock: the wave whose threads may still write; a thread of an older wave that was given
  // up on touches nothing any more.
  uint64_t wave_ = 0;
  std::array<TOutcome, kRows + 1> outcome_{};
  // Under Lock: which hop holds the terminal row, and how its probe ended.
  struct TSlotClaim {
    int hop = 0;
    TOutcome outcome = TOutcome::None;
  } slotClaim_;
};
