#include "cli/table_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/output.h"

void PrintTable(const std::vector<TResultRow>& rows) {
  size_t widths[4] = {3, 2, 4, 4};
  for (const TResultRow& row : rows) {
    widths[0] = std::max(widths[0], row.Hop.size());
    widths[1] = std::max(widths[1], row.IP.size());
    widths[2] = std::max(widths[2], row.Host.size());
    widths[3] = std::max(widths[3], row.Time.size());
  }
  auto line = [&](const std::string& hop, const std::string& ip, const std::string& host, const std::string& time) {
    std::string text = std::string(widths[0] - hop.size(), ' ') + hop + "  " + ip +
                       std::string(widths[1] - ip.size(), ' ') + "  " + host +
                       std::string(widths[2] - host.size(), ' ') + "  " + time;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  line("Hop", "IP", "Host", "Time");
  // A hop that never answered is a blank row in the window; as text a blank line would look like
  // the end of the table, so it shows its number and the usual "*" of a hop without a reply.
  for (size_t i = 0; i < rows.size(); ++i) {
    const TResultRow& row = rows[i];
    if (row == TResultRow{})
      line(std::to_string(i + 1), "*", "", "");
    else
      line(row.Hop, row.IP, row.Host, row.Time);
  }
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

