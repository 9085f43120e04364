#pragma once
// A hop's kept results reduced to the columns the timeline paints: one column per cycle while
// they fit, else several cycles per column, each column keeping the fastest, median and slowest
// reply and its lost probes (SmokePing's picture: a line and its spread). The cost of a repaint
// then follows the history's length once and the width in pixels, however long the run.

#include <cstdint>
#include <vector>

class TProbeHistory;

struct TTimelineColumn {
  int Probes = 0;  // settled probes of the column's cycles
  int Lost = 0;
  float FastestMs = 0;  // of the replies; all 0 when every probe was lost
  float MedianMs = 0;
  float SlowestMs = 0;
  bool operator==(const TTimelineColumn&) const = default;
};

// Cycles first..last (inclusive, first <= last) in at most `maxColumns` columns (>= 1), as many
// cycles in each as needed, the oldest on the left. Results outside the range are left out.
std::vector<TTimelineColumn> TimelineColumns(const TProbeHistory& history, uint64_t first, uint64_t last,
                                             int maxColumns);
// Cycles per column for that range and width.
uint64_t CyclesPerColumn(uint64_t first, uint64_t last, int maxColumns);
