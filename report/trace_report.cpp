/*
 * Builds the JSON and CSV reports of a trace session. The result table's rows give hop, address,
 * host and time. When the session repeats, per-hop statistics and responders are added to each
 * JSON row, and the CSV writes statistics columns beside every row. AS fields join both reports
 * when the settings ask for AS lookup.
 */
#include "report/trace_report.h"

#include <algorithm>
#include <cstdio>

#include "engine/trace_session.h"
#include "report/as_fields.h"
#include "report/json_text.h"

namespace {

// Null past the end, so a hop with statistics but no table row still gets a CSV line.
const TResultRow* RowOf(const std::vector<TResultRow>& rows, size_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

std::string CsvField(const std::string& text) {
  // Quoted only when needed, with inner quotes doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The cycles sent: final once they ended, else as far as the busiest hop has got.
uint64_t CyclesSoFar(const TTraceSession& session) {
  // While cycling, the largest per-hop Sent count is reported instead of the session's count.
  if (!session.Cycling()) return session.CyclesSent();
  uint64_t sent = 0;
  for (const THopStats& hop : session.Stats()) sent = std::max(sent, hop.Sent());
  return sent;
}

}  // namespace

std::string FixedText(double value, int decimals) {
  char text[32];
  // The precision comes from the argument: FixedText(12.3456, 3) gives "12.346".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

nlohmann::json RowsJson(const std::vector<TResultRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const TResultRow& row : rows) {
    list.push_back({{"hop", Text8(row.Hop)},
                    {"ip", Text8(row.IP)},
                    {"host", Text8(row.Host)},
                    {"time", Text8(row.Time)},
                    {"row_icon", row.RowIcon},
                    {"host_icon", row.HostIcon == kIconNone ? nlohmann::json(nullptr) : nlohmann::json(row.HostIcon)}});
  }
  return list;
}

std::string StatsCsv(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats,
                     const TCsvColumns& extra) {
  std::string csv =
      "hop,ip,host,time,loss_percent,sent,received,last_ms,avg_ms,best_ms,worst_ms,stdev_ms,jitter_ms,"
      "worst_jitter_ms";
  for (const std::string& name : extra.names) csv += ',' + CsvField(name);
  csv += '\n';
  // The table and the statistics can differ in length; the longer one decides how many lines are
  // written.
  const size_t count = std::max(rows.size(), stats.size());
  for (size_t i = 0; i < count; ++i) {
    const TResultRow* row = RowOf(rows, i);
    // The hop column is the position plus one, not the row's own Hop text.
    csv += std::to_string(i + 1) + ',' + CsvField(row ? row->IP : "") + ',' + CsvField(row ? row->Host : "") + ',' +
           CsvField(row ? row->Time : "");
    if (i < stats.size()) {
      const THopStats& hop = stats[i];
      const bool replied = hop.Received() > 0;
      // A hop that never replied leaves all seven timing fields empty; loss, sent and received are
      // still written.
      auto ms = [replied](double value) { return replied ? FixedText(value, 3) : std::string(); };
      csv += ',' + FixedText(hop.LossPercent(), 1) + ',' + std::to_string(hop.Sent()) + ',' +
             std::to_string(hop.Received()) + ',' + ms(hop.LastMs()) + ',' + ms(hop.AvgMs()) + ',' + ms(hop.BestMs()) +
             ',' + ms(hop.WorstMs()) + ',' + ms(hop.StDevMs()) + ',' + ms(hop.JitterMs()) + ',' +
             ms(hop.WorstJitterMs());
    } else {
      // Ten commas keep the ten statistics columns aligned on a line without statistics.
      csv += ",,,,,,,,,,";
    }
    // Missing extra cells become empty fields, so every line has as many columns as the header.
    for (size_t column = 0; column < extra.names.size(); ++column)
      csv += ',' + (i < extra.cells.size() && column < extra.cells[i].size() ? CsvField(extra.cells[i][column]) : "");
    csv += "\n";
  }
  return csv;
}

nlohmann::json StatsJson(const THopStats& stats) {
  const bool replied = stats.Received() > 0;
  // Times are null for a hop that never replied; the counts and loss are always numbers.
  auto ms = [replied](double value) { return replied ? nlohmann::json(value) : nlohmann::json(nullptr); };
  return {{"sent", stats.Sent()},
          {"received", stats.Received()},
          {"lost", stats.Lost()},
          {"loss_percent", stats.LossPercent()},
          {"last_ms", ms(stats.LastMs())},
          {"avg_ms", ms(stats.AvgMs())},
          {"best_ms", ms(stats.BestMs())},
          {"worst_ms", ms(stats.WorstMs())},
          {"stdev_ms", ms(stats.StDevMs())},
          {"jitter_ms", ms(stats.JitterMs())},
          {"worst_jitter_ms", ms(stats.WorstJitterMs())}};
}

nlohmann::json RespondersJson(const THopStats& stats) {
  std::vector<const TResponder*> order;
  for (const TResponder& responder : stats.Responders()) order.push_back(&responder);
  // Most frequent responder first; stable_sort keeps the statistics' order among equal counts.
  std::stable_sort(order.begin(), order.end(), [](const TResponder* a, const TResponder* b) { return a->Count > b->Count; });
  nlohmann::json list = nlohmann::json::array();
  for (const TResponder* responder : order)
    list.push_back({{"ip", Text8(responder->Address)},
                    {"host", responder->Name.empty() ? nlohmann::json(nullptr) : Text8(responder->Name)},
                    {"count", responder->Count}});
  return list;
}

nlohmann::json TraceReportJson(const TTraceSession& session, const TReportHeader& header) {
  const TTraceSettings& settings = session.Settings();
  const std::vector<THopStats>& stats = session.Stats();
  nlohmann::json logJson = nlohmann::json::array();
  for (const TLogLine& line : session.Log()) logJson.push_back({{"type", line.Type}, {"text", Text8(line.Text)}});
  const std::vector<TResultRow>& rows = session.Table().Rows();
  nlohmann::json rowsJson = RowsJson(rows);
  // AS fields go in before `result` copies rowsJson, so the copy already carries them.
  if (settings.AsLookup) AddAsFields(rowsJson, rows, session);
  nlohmann::json result = {{"target", Text8(header.Target)},
                           {"display", Text8(header.Display)},
                           {"host", Text8(settings.Host)},
                           {"dns_server", Text8(settings.DnsServer)},
                           {"finish_status", session.FinishStatus()},
                           {"hops_discovered", session.HopsDiscovered()},
                           {"rows", rowsJson},
                           {"log", logJson}};
  // Statistics, cycles, interval, timeout and the start and end stamps appear only for a repeating
  // trace.
  if (settings.Repeat.On()) {
    for (size_t i = 0; i < rowsJson.size() && i < stats.size(); ++i) {
      rowsJson[i]["stats"] = StatsJson(stats[i]);
      rowsJson[i]["responders"] = RespondersJson(stats[i]);
    }
    // `result` holds a copy of rowsJson made before the statistics were added, so the rows must be
    // written again.
    result["rows"] = rowsJson;
    result["cycles"] = CyclesSoFar(session);
    result["interval"] = settings.Repeat.IntervalSeconds;
    result["timeout"] = settings.Repeat.WaitSeconds();
    result["started"] = header.Started;
    result["ended"] = header.Ended;
  }
  return result;
}

std::string TraceReportCsv(const TTraceSession& session) {
  const std::vector<TResultRow>& rows = session.Table().Rows();
  // Without AS lookup, an empty column set adds no columns.
  return StatsCsv(rows, session.Stats(), session.Settings().AsLookup ? AsCsvColumns(rows, session) : TCsvColumns{});
}
