#pragma once
// TMainThread, the trace driver: announces the trace, starts hop threads in waves of
// MaxParallel, waits for each wave on WaveDone (25 s at most), stops at the hop limit or once a
// hop reached the target or was refused, moves the terminal result into its final row and
// reports the end.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/trace_settings.h"

class CancelSignal;
class TTraceRoute;

class TMainThread {
public:
  // Built by Start on the owner's thread, with the trace's frozen settings (Host already the
  // dotted address) and its cancel signal.
  TMainThread(TTraceRoute& route, std::shared_ptr<const TTraceSettings> settings,
              std::shared_ptr<const CancelSignal> cancel, uint64_t trace);
  void Execute();

  TTraceRoute& Route;

  // How long a cancelled trace still waits for the threads of its current wave.
  static constexpr int kCancelGraceMs = 500;

private:
  // Waits on WaveDone for at most Route.WaveTimeoutMs (less once the trace is cancelled).
  void WaitForWave();
  // Under no lock: `count` threads of `wave` could not be started and will never count
  // themselves finished.
  void ForgetUnstarted(uint64_t wave, int count);
  void Info(const std::string& msg, int msgType);
  void Update(int list, int index);
  void Finish(int finishStatus, int hopsDiscovered);

  std::shared_ptr<const TTraceSettings> settings_;
  // Clears Running and marks the driver ended, unless a newer trace has started meanwhile.
  void End();
  std::shared_ptr<const CancelSignal> cancel_;
  uint64_t trace_;  // the controller's number for this trace
};
