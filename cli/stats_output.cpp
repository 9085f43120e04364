/*
 * Formats the trace's result rows and per-hop THopStats as aligned table lines, CSV text and JSON
 * values. The table and CSV pair stats[i] with rows[i] by index through RowOf, so either vector
 * may be the shorter. Every format hides the round-trip figures of a hop with no reply: "-" in the
 * table, empty CSV cells, null in JSON.
 */
#include "cli/stats_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/output.h"

namespace {

// The table's column count, matching its header row; every line of cells is an array of this size.
constexpr size_t kColumns = 10;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string ShownHost(const TResultRow* row, const THopStats& stats) {
  if (const TResponder* most = stats.MostFrequent()) return most->Name.empty() ? most->Address : most->Name;
  if (row && !row->Host.empty() && row->Host != "unknown") return row->Host;
  if (row && !row->IP.empty() && row->IP != "0.0.0.0") return row->IP;
  return "*";
}

// Null past the end of rows, so hops that the stats cover beyond the table still print.
const TResultRow* RowOf(const std::vector<TResultRow>& rows, size_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

// Quotes only text holding a comma, quote or newline, doubling each inner quote: say "hi" becomes
// "say ""hi""".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::vector<std::string> StatsTableLines(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats) {
  std::vector<std::array<std::string, kColumns>> cells = {
      {"Hop", "Host/IP", "Loss%", "Snt", "Last", "Avg", "Best", "Wrst", "StDev", "Jttr"}};
  for (size_t i = 0; i < stats.size(); ++i) {
    const THopStats& hop = stats[i];
    // Without a reply every time column shows "-", while loss and sent still print.
    const bool replied = hop.Received() > 0;
    auto ms = [replied](double value) { return replied ? Fixed(value, 1) : std::string("-"); };
    cells.push_back({std::to_string(i + 1), ShownHost(RowOf(rows, i), hop), Fixed(hop.LossPercent(), 1) + "%",
                     std::to_string(hop.Sent()), ms(hop.LastMs()), ms(hop.AvgMs()), ms(hop.BestMs()),
                     ms(hop.WorstMs()), ms(hop.StDevMs()), ms(hop.JitterMs())});
  }
  // Widths include the header line, so each column is as wide as its longest cell; "Host/IP" alone
  // makes the second at least 7.
  std::array<size_t, kColumns> widths{};
  for (const auto& line : cells)
    for (size_t column = 0; column < kColumns; ++column) widths[column] = std::max(widths[column], line[column].size());
  std::vector<std::string> lines;
  for (const auto& line : cells) {
    // Hop and the figures right-aligned, the host left-aligned.
    std::string text = std::string(widths[0] - line[0].size(), ' ') + line[0] + "  " + line[1] +
                       std::string(widths[1] - line[1].size(), ' ');
    for (size_t column = 2; column < kColumns; ++column)
      text += "  " + std::string(widths[column] - line[column].size(), ' ') + line[column];
    lines.push_back(text);
  }
  return lines;
}

std::string StatsCsv(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats,
                     const TCsvColumns& extra) {
  std::string csv =
      "hop,ip,host,time,loss_percent,sent,received,last_ms,avg_ms,best_ms,worst_ms,stdev_ms,jitter_ms,"
      "worst_jitter_ms";
  for (const std::string& name : extra.names) csv += ',' + CsvField(name);
  csv += '\n';
  // Lines run to the longer of rows and stats: a hop without a row gets empty ip, host and time,
  // one without stats empty figures.
  const size_t count = std::max(rows.size(), stats.size());
  for (size_t i = 0; i < count; ++i) {
    const TResultRow* row = RowOf(rows, i);
    csv += std::to_string(i + 1) + ',' + CsvField(row ? row->IP : "") + ',' + CsvField(row ? row->Host : "") + ',' +
           CsvField(row ? row->Time : "");
    if (i < stats.size()) {
      const THopStats& hop = stats[i];
      const bool replied = hop.Received() > 0;
      auto ms = [replied](double value) { return replied ? Fixed(value, 3) : std::string(); };
      csv += ',' + Fixed(hop.LossPercent(), 1) + ',' + std::to_string(hop.Sent()) + ',' +
             std::to_string(hop.Received()) + ',' + ms(hop.LastMs()) + ',' + ms(hop.AvgMs()) + ',' + ms(hop.BestMs()) +
             ',' + ms(hop.WorstMs()) + ',' + ms(hop.StDevMs()) + ',' + ms(hop.JitterMs()) + ',' +
             ms(hop.WorstJitterMs());
    } else {
      // Ten empty fields for loss_percent through worst_jitter_ms, keeping the extra columns under
      // their header names.
      csv += ",,,,,,,,,,";
    }
    // A short cells vector or a short inner row gives empty fields, so every line has the header's
    // field count.
    for (size_t column = 0; column < extra.names.size(); ++column)
      csv += ',' + (i < extra.cells.size() && column < extra.cells[i].size() ? CsvField(extra.cells[i][column]) : "");
    csv += "\n";
  }
  return csv;
}

nlohmann::json StatsJson(const THopStats& stats) {
  const bool replied = stats.Received() > 0;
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
  // A stable sort keeps responders with equal counts in the order Responders() lists them.
  std::stable_sort(order.begin(), order.end(), [](const TResponder* a, const TResponder* b) { return a->Count > b->Count; });
  nlohmann::json list = nlohmann::json::array();
  for (const TResponder* responder : order)
    list.push_back({{"ip", Text8(responder->Address)},
                    {"host", responder->Name.empty() ? nlohmann::json(nullptr) : Text8(responder->Name)},
                    {"count", responder->Count}});
  return list;
}
