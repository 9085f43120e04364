#include "engine/main_thread.h"

#include <algorithm>
#include <chrono>

#include "engine/hop_thread.h"
#include "engine/thread_set.h"
#include "engine/trace_route.h"

TMainThread::TMainThread(TTraceRoute& route, std::shared_ptr<const TTraceSettings> settings,
                         std::shared_ptr<const CancelSignal> cancel, uint64_t trace)
    : Route(route), settings_(std::move(settings)), cancel_(std::move(cancel)), trace_(trace) {}

void TMainThread::Info(const std::string& msg, int msgType) {
  Route.delivery_.Deliver([this, &msg, msgType] {
    if (Route.OnInfo) Route.OnInfo(Route, msg, msgType);
  });
}

void TMainThread::Update(int list, int index) {
  Route.delivery_.Deliver([this, list, index] {
    if (Route.OnUpdate) Route.OnUpdate(Route, list, index);
  });
}

void TMainThread::Finish(int finishStatus, int hopsDiscovered) {
  Route.delivery_.Deliver([this, finishStatus, hopsDiscovered] {
    if (Route.OnFinish) Route.OnFinish(Route, finishStatus, hopsDiscovered);
    // After the handler: a handler that starts the next trace has made this one old.
    std::lock_guard<std::mutex> guard(Route.cancelMutex_);
    if (Route.trace_ == trace_) Route.finishDelivered_ = true;
  });
}

void TMainThread::End() {
  std::lock_guard<std::mutex> guard(Route.cancelMutex_);
  if (Route.trace_ != trace_) return;
  Route.Running = false;
  Route.driverEnded_.Set();
}

void TMainThread::ForgetUnstarted(uint64_t wave, int count) {
  std::lock_guard<std::mutex> guard(Route.Lock);
  if (Route.wave_ != wave) return;
  Route.PendingThreads -= count;
  if (Route.PendingThreads <= 0) Route.WaveDone.Set();
}

void TMainThread::WaitForWave() {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(Route.WaveTimeoutMs);
  bool cancelSeen = false;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    // Slices, to notice Cancel: it wakes every network wait, so the wave's live threads end at
    // once, but a dead one never counts itself finished and would hold Ctrl-C up for the whole
    // wave wait. After a cancel the wave gets a short grace instead.
    const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50));
    if (Route.WaveDone.WaitFor(static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(slice).count())))
      return;
    if (Route.Cancelled && !cancelSeen) {
      cancelSeen = true;
      deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(kCancelGraceMs));
    }
  }
}

void TMainThread::Execute() {
  Info("Starting Trace for " + settings_->Host + "...", kMsgTrace);

  int offset = 0;
  bool routeEnded = false;
  do {
    uint64_t wave;
    {
      std::lock_guard<std::mutex> guard(Route.Lock);
      wave = Route.wave_;
      Route.PendingThreads = settings_->MaxParallel;
    }
    for (int k = 1; k <= settings_->MaxParallel && !Route.dying_; ++k) {
      try {
        auto hop = std::make_shared<TGetHopThread>(Route, offset + k, wave, settings_, cancel_);
        Route.threads_->Spawn([hop] { hop->Execute(); });
      } catch (const std::exception& error) {
        // Out of threads: the hops started so far finish their wave, and the trace ends there.
        Info("Cannot start a thread for hop " + std::to_string(offset + k) + ": " + error.what(), kMsgError);
        ForgetUnstarted(wave, settings_->MaxParallel - k + 1);
        routeEnded = true;
        break;
      }
    }

    WaitForWave();

    // Retire the wave under Lock: from here on its late threads write nothing and count nothing,
    // so they can neither spoil the next wave's count nor the final row.
    int pending;
    {
      std::lock_guard<std::mutex> guard(Route.Lock);
      pending = Route.PendingThreads;
      ++Route.wave_;
      Route.WaveDone.Reset();
      // A hop that timed out holds the terminal row only until a later one reaches the target:
      // the waves go on past silent routers.
      routeEnded = routeEnded || Route.slotClaim_.outcome == TTraceRoute::TOutcome::Reached ||
                   Route.slotClaim_.outcome == TTraceRoute::TOutcome::Unreachable;
    }
    // Checked after the reset: the destructor raises dying_ before it sets WaveDone, so either
    // this sees it or the next wave's wait returns at once.
    if (Route.dying_) return End();
    if (pending > 0) Info("Somethings wrong. Pending Dead Threads: " + std::to_string(pending), kMsgError);

    offset += settings_->MaxParallel;
  } while (offset < settings_->MaxHops && !routeEnded);

  int row;
  {
    std::lock_guard<std::mutex> guard(Route.Lock);
    row = Route.FinalRowLocked();
    constexpr int slot = TTraceRoute::kTerminalSlot;
    Route.HopAddress[row] = Route.HopAddress[slot];
    Route.HopTime[row] = Route.HopTime[slot];
    Route.HopName[row] = Route.HopName[slot];
  }

  Update(kListAddress, row);
  Update(kListName, row);
  Info("Finished Trace for " + settings_->Host + ".", kMsgTrace);
  Finish(Route.Cancelled ? kFinishCancelled : kFinishCompleted, row);
  End();
}
