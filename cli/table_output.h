#pragma once
// The results table as zentiq-trace prints it, for a trace and for a saved results file alike.

#include <string>
#include <vector>

#include "engine/results_table.h"

// The table as text: a header line, then hop, IP, host and time in aligned columns. A blank row
// (a hop that never answered) shows its number and "*". With `asCells` (one per row), an AS
// column follows the time.
void PrintTable(const std::vector<TResultRow>& rows, const std::vector<std::string>& asCells = {});
