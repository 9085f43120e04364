#include "cli/live_view.h"

#include <cstdio>

void LiveView::Draw(const std::function<std::vector<std::string>()>& lines) {
  if (!enabled_ || !changed_) return;
  const auto now = std::chrono::steady_clock::now();
  if (entered_ && now - lastFrame_ < std::chrono::milliseconds(100)) return;
  if (!entered_) {
    std::fputs("\033[?1049h", stdout);
    entered_ = true;
  }
  // Home, each line over the last frame's (erasing what it leaves), then the rest of the screen.
  std::string frame = "\033[H";
  for (const std::string& line : lines()) frame += line + "\033[K\n";
  frame += "\033[J";
  std::fwrite(frame.data(), 1, frame.size(), stdout);
  std::fflush(stdout);
  changed_ = false;
  lastFrame_ = now;
}

void LiveView::Leave() {
  if (!entered_) return;
  std::fputs("\033[?1049l", stdout);
  std::fflush(stdout);
  entered_ = false;
}
