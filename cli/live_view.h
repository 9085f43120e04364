#pragma once
// The live statistics table on a terminal: drawn on the alternate screen, as full-screen programs
// do, so redrawing it in place leaves no trail of frames in scroll-back; leaving restores the
// screen as it was, and the final table printed then is what stays.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class LiveView {
public:
  // Draws nothing unless `enabled` (stdout is a terminal).
  explicit LiveView(bool enabled) : enabled_(enabled) {}
  ~LiveView() { Leave(); }
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // The figures changed; Draw shows them at its next chance.
  void MarkChanged() { changed_ = true; }
  // Redraws the table `lines` makes when the figures changed and the last frame is at least a
  // tenth of a second old, so a short interval does not flood the terminal. Enters the alternate
  // screen on first use.
  void Draw(const std::function<std::vector<std::string>()>& lines);
  // Back to the normal screen (idempotent).
  void Leave();

private:
  bool enabled_;
  bool entered_ = false;
  bool changed_ = false;
  std::chrono::steady_clock::time_point lastFrame_{};
};
