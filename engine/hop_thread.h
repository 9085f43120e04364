#pragma once
// TGetHopThread probes one hop number: echo requests with that time-to-live, the outcome written
// into the hop's row, and the router's name looked up. The first thread whose probe ends
// terminally (echo reply, time-out, unreachable) claims the terminal row for its result. The
// thread holds Route.Lock for everything but its two network waits, and hands its events to the
// owner's thread while holding it.

#include <memory>
#include <string>

#include "engine/hop_network.h"
#include "engine/trace_settings.h"

class CancelSignal;
class TTraceRoute;

class TGetHopThread {
public:
  // `wave` is the wave the driver starts this thread in; once the driver has given up on that
  // wave, the thread writes nothing more and does not count itself finished.
  TGetHopThread(TTraceRoute& route, int hop, uint64_t wave, std::shared_ptr<const TTraceSettings> settings,
                std::shared_ptr<const CancelSignal> cancel);
  // The thread's body. Any failure other than those the probe loop expects ends it silently: it
  // then delivers nothing more and does not count itself finished.
  void Execute();

  TTraceRoute& Route;
  int Hop;
  int Code = 0;
  std::string Msg;

private:
  void Run();
  bool Current() const;  // under Lock
  void DoInfo();
  void DoUpdate();

  uint64_t wave_;
  std::shared_ptr<const TTraceSettings> settings_;
  std::shared_ptr<const CancelSignal> cancel_;
};
