#include "cli/stats_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "report/trace_report.h"

namespace {

constexpr size_t kColumns = 10;

std::string ShownHost(const TResultRow* row, const THopStats& stats) {
  if (const TResponder* most = stats.MostFrequent()) return most->Name.empty() ? most->Address : most->Name;
  if (row && !row->Host.empty() && row->Host != "unknown") return row->Host;
  if (row && !row->IP.empty() && row->IP != "0.0.0.0") return row->IP;
  return "*";
}

const TResultRow* RowOf(const std::vector<TResultRow>& rows, size_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

}  // namespace

std::vector<std::string> StatsTableLines(const std::vector<TResultRow>& rows, const std::vector<THopStats>& stats) {
  std::vector<std::array<std::string, kColumns>> cells = {
      {"Hop", "Host/IP", "Loss%", "Snt", "Last", "Avg", "Best", "Wrst", "StDev", "Jttr"}};
  for (size_t i = 0; i < stats.size(); ++i) {
    const THopStats& hop = stats[i];
    const bool replied = hop.Received() > 0;
    auto ms = [replied](double value) { return replied ? FixedText(value, 1) : std::string("-"); };
    cells.push_back({std::to_string(i + 1), ShownHost(RowOf(rows, i), hop), FixedText(hop.LossPercent(), 1) + "%",
                     std::to_string(hop.Sent()), ms(hop.LastMs()), ms(hop.AvgMs()), ms(hop.BestMs()),
                     ms(hop.WorstMs()), ms(hop.StDevMs()), ms(hop.JitterMs())});
  }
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
