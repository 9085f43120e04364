#pragma once
// The results table as zentiq-trace prints it, for a trace and for a saved results file alike.

#include <vector>

#include "engine/results_table.h"

// The table as text: a header line, then hop, IP, host and time in aligned columns. A blank row
// (a hop that never answered) shows its number and "*".
void PrintTable(const std::vector<TResultRow>& rows);
