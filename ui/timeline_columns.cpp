#include "ui/timeline_columns.h"

#include <algorithm>
#include <utility>

#include "engine/hop_stats.h"

uint64_t CyclesPerColumn(uint64_t first, uint64_t last, int maxColumns) {
  const uint64_t span = last - first + 1;
  const uint64_t columns = static_cast<uint64_t>(std::max(maxColumns, 1));
  return (span + columns - 1) / columns;
}

std::vector<TTimelineColumn> TimelineColumns(const TProbeHistory& history, uint64_t first, uint64_t last,
                                             int maxColumns) {
  const uint64_t per = CyclesPerColumn(first, last, maxColumns);
  const uint64_t count = (last - first) / per + 1;
  std::vector<TTimelineColumn> columns(count);
  // (column, round trip) of every reply, grouped by column for the medians.
  std::vector<std::pair<uint64_t, float>> replies;
  replies.reserve(history.Size());
  for (size_t i = 0; i < history.Size(); ++i) {
    const TProbeResult& result = history.At(i);
    if (result.Cycle < first || result.Cycle > last) continue;
    const uint64_t column = (result.Cycle - first) / per;
    ++columns[column].Probes;
    if (result.Replied)
      replies.emplace_back(column, result.RoundTripMs);
    else
      ++columns[column].Lost;
  }
  std::sort(replies.begin(), replies.end());
  for (size_t begin = 0; begin < replies.size();) {
    size_t end = begin;
    while (end < replies.size() && replies[end].first == replies[begin].first) ++end;
    TTimelineColumn& column = columns[replies[begin].first];
    column.FastestMs = replies[begin].second;
    column.SlowestMs = replies[end - 1].second;
    column.MedianMs = replies[begin + (end - begin) / 2].second;
    begin = end;
  }
  return columns;
}
