#include "cli/table_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "cli/output.h"

void PrintTable(const std::vector<TResultRow>& rows, const std::vector<std::string>& asCells) {
  // A hop that never answered is a blank row in the window; as text a blank line would look like
  // the end of the table, so it shows its number and the usual "*" of a hop without a reply.
  std::vector<std::array<std::string, 4>> lines = {{"Hop", "IP", "Host", "Time"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const TResultRow& row = rows[i];
    if (row == TResultRow{})
      lines.push_back({std::to_string(i + 1), "*", "", ""});
    else
      lines.push_back({row.Hop, row.IP, row.Host, row.Time});
  }
  size_t widths[4] = {};
  for (const auto& cells : lines)
    for (size_t column = 0; column < 4; ++column) widths[column] = std::max(widths[column], cells[column].size());
  const bool asColumn = !asCells.empty();
  for (size_t line = 0; line < lines.size(); ++line) {
    const auto& [hop, ip, host, time] = lines[line];
    std::string text = std::string(widths[0] - hop.size(), ' ') + hop + "  " + ip +
                       std::string(widths[1] - ip.size(), ' ') + "  " + host +
                       std::string(widths[2] - host.size(), ' ') + "  " + time;
    if (asColumn) {
      const std::string as = line == 0 ? "AS" : line - 1 < asCells.size() ? asCells[line - 1] : "";
      text += std::string(widths[3] - time.size(), ' ') + "  " + as;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}
