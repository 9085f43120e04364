#pragma once
// The results table as zentiq-trace prints it, for a trace and for a saved results file alike.

#include <vector>

#include <nlohmann/json.hpp>

#include "engine/results_table.h"

// The table as text: a header line, then hop, IP, host and time in aligned columns. A blank row
// (a hop that never answered) shows its number and "*".
void PrintTable(const std::vector<TResultRow>& rows);

// The rows as JSON: [{"hop", "ip", "host", "time", "row_icon", "host_icon"}]; host_icon is null
// while the Host cell has no icon.
nlohmann::json RowsJson(const std::vector<TResultRow>& rows);
