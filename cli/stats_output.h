#pragma once
// The per-hop figures of the cycles after a trace as zentiq-trace shows them on a terminal: the
// table of the live view and of the end (CSV and JSON: report/trace_report.h). Formatting only:
// every figure comes from THopStats as the engine computed it.

#include <string>
#include <vector>

#include "engine/hop_stats.h"
#include "engine/results_table.h"

// The statistics table as lines of text: a header, then per hop its number, the host shown (the
// most frequent responder's name or address, else the trace's row), Loss%, Snt, Last, Avg, Best,
// Wrst, StDev and Jttr in milliseconds. `rows` is the trace's table; stats[i] is hop i + 1.
std::vector<std::string> StatsTableLines(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats);
