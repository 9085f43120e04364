#pragma once
// The per-hop figures of the cycles after a trace, as zentiq-trace prints them: the table of the
// live view and of the end, CSV, and the JSON members. Formatting only: every figure comes from
// THopStats as the engine computed it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/hop_stats.h"
#include "engine/results_table.h"

// The statistics table as lines of text: a header, then per hop its number, the host shown (the
// most frequent responder's name or address, else the trace's row), Loss%, Snt, Last, Avg, Best,
// Wrst, StDev and Jttr in milliseconds. `rows` is the trace's table; stats[i] is hop i + 1.
std::vector<std::string> StatsTableLines(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats);

// The final table as CSV with a header line (fields quoted as RFC 4180 asks; lines end in \n like
// the rest of the output): the trace's cells and, when there were
// cycles, the hop's figures (empty cells without); then the `extra` columns, if any (cells[i] for
// hop i + 1, empty cells where it has none).
struct TCsvColumns {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> cells;
};
std::string StatsCsv(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats,
                     const TCsvColumns& extra = {});

// {"sent", "received", "lost", "loss_percent", "last_ms", "avg_ms", "best_ms", "worst_ms",
//  "stdev_ms", "jitter_ms", "worst_jitter_ms"}; the round-trip figures are null before any reply.
nlohmann::json StatsJson(const THopStats& stats);
// [{"ip", "host" (null until named), "count"}], most frequent first.
nlohmann::json RespondersJson(const THopStats& stats);
