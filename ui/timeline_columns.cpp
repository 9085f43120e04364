/*
 * Reduces one hop's probe history over a range of cycles to the columns the timeline paints.
 * CyclesPerColumn picks how many cycles share a column. TimelineColumns counts each column's
 * probes and losses in one pass over the history. It then gathers each column's reply times into
 * one flat array with a counting sort and takes each column's fastest, slowest and median reply
 * from its own slice of that array.
 */
#include "ui/timeline_columns.h"

#include <algorithm>

#include "engine/hop_stats.h"

uint64_t CyclesPerColumn(uint64_t first, uint64_t last, int maxColumns) {
  // Ceiling division, with a width below 1 treated as 1. Example: cycles 10..109 in 30 columns:
  // span 100, (100 + 29) / 30 = 4 cycles per column.
  const uint64_t span = last - first + 1;
  const uint64_t columns = static_cast<uint64_t>(std::max(maxColumns, 1));
  return (span + columns - 1) / columns;
}

std::vector<TTimelineColumn> TimelineColumns(const TProbeHistory& history, uint64_t first, uint64_t last,
                                             int maxColumns) {
  const uint64_t per = CyclesPerColumn(first, last, maxColumns);
  // Using the same numbers: (109 - 10) / 4 + 1 = 25 columns, fewer than the 30 allowed, since the
  // last column may hold fewer cycles.
  const size_t count = static_cast<size_t>((last - first) / per + 1);
  std::vector<TTimelineColumn> columns(count);
  auto columnOf = [&](const TProbeResult& result) { return static_cast<size_t>((result.Cycle - first) / per); };
  auto inRange = [&](const TProbeResult& result) { return result.Cycle >= first && result.Cycle <= last; };
  // The replies' round trips grouped by column in one flat array (a counting sort: linear in the
  // history, where sorting it whole on every repaint was the repaint's main cost).
  std::vector<size_t> start(count + 1, 0);
  for (size_t i = 0; i < history.Size(); ++i) {
    const TProbeResult& result = history.At(i);
    if (!inRange(result)) continue;
    TTimelineColumn& column = columns[columnOf(result)];
    ++column.Probes;
    // start[c + 1] first counts column c's replies; the prefix sum below turns that into the
    // offset where column c + 1's slice begins.
    if (result.Replied)
      ++start[columnOf(result) + 1];
    else
      ++column.Lost;
  }
  for (size_t c = 0; c < count; ++c) start[c + 1] += start[c];
  std::vector<float> trips(start[count]);
  // Each column's next write position, beginning at its slice's start; the second pass fills every
  // slice in history order.
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < history.Size(); ++i) {
    const TProbeResult& result = history.At(i);
    if (inRange(result) && result.Replied) trips[next[columnOf(result)]++] = result.RoundTripMs;
  }
  for (size_t c = 0; c < count; ++c) {
    // A column without replies keeps its zero times.
    if (start[c] == start[c + 1]) continue;
    const auto begin = trips.begin() + static_cast<std::ptrdiff_t>(start[c]);
    const auto end = trips.begin() + static_cast<std::ptrdiff_t>(start[c + 1]);
    const auto [fastest, slowest] = std::minmax_element(begin, end);
    columns[c].FastestMs = *fastest;
    columns[c].SlowestMs = *slowest;
    // For an even count the upper of the two middle values is taken: 4 replies give index 2.
    // nth_element reorders the slice, which is why the extremes are read before it.
    const auto middle = begin + (end - begin) / 2;
    std::nth_element(begin, middle, end);
    columns[c].MedianMs = *middle;
  }
  return columns;
}
