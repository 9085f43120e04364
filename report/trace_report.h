#pragma once
// A trace and its cycles as files and scripts read them: the CSV of the final table and the JSON
// object of zentiq-trace --csv/--json, which the window's Export writes too. Formatting only:
// every figure comes from the session as the engine computed it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/hop_stats.h"
#include "engine/results_table.h"

class TTraceSession;

// `value` with `decimals` digits after the point ("12.5").
std::string FixedText(double value, int decimals);

// The rows as JSON: [{"hop", "ip", "host", "time", "row_icon", "host_icon"}]; host_icon is null
// while the Host cell has no icon.
nlohmann::json RowsJson(const std::vector<TResultRow>& rows);

// Columns after the figures: cells[i] for hop i + 1, empty cells where it has none.
struct TCsvColumns {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> cells;
};

// The final table as CSV with a header line (fields quoted as RFC 4180 asks; lines end in \n like
// the rest of the output): the trace's cells and, when there were cycles, the hop's figures
// (empty cells without), then the `extra` columns. `rows` is the trace's table; stats[i] is hop i + 1.
std::string StatsCsv(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats,
                     const TCsvColumns& extra = {});

// {"sent", "received", "lost", "loss_percent", "last_ms", "avg_ms", "best_ms", "worst_ms",
//  "stdev_ms", "jitter_ms", "worst_jitter_ms"}; the round-trip figures are null before any reply.
nlohmann::json StatsJson(const THopStats& stats);
// [{"ip", "host" (null until named), "count"}], most frequent first.
nlohmann::json RespondersJson(const THopStats& stats);

// What the session itself does not know about its trace.
struct TReportHeader {
  std::string Target;   // the text typed
  std::string Display;  // the address as the window shows it after the trace started
  std::string Started;  // UTC times of day (UtcTimeNow)
  std::string Ended;
};

// {"target", "display", "host", "dns_server", "finish_status", "hops_discovered", "rows", "log"}
// and, for a trace that asked for AS numbers, each row's "asn", "as_name" and "prefix";
// for a trace with repeat settings, each row's "stats" and "responders" and the run's
// "cycles", "interval", "timeout", "started" and "ended". While the cycles still run, "cycles"
// counts those sent so far.
nlohmann::json TraceReportJson(const TTraceSession& session, const TReportHeader& header);
// The session's table and figures as StatsCsv writes them, with the AS columns when it asked for them.
std::string TraceReportCsv(const TTraceSession& session);
