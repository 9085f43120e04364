#pragma once
// The AS column and fields of a trace that asked for AS numbers (zentiq-trace -z, the window's
// View > AS numbers), for the table, JSON and CSV alike: one place, so every output says the same
// of a row.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/trace_report.h"
#include "engine/results_table.h"
#include "engine/trace_session.h"

// "AS64500 LABNET-A" (several origins: "AS64500/64501 ..."), "AS???" for a responder whose network
// is unknown, empty for a row without a responder.
std::string AsCell(const TResultRow& row, const TTraceSession& session);
std::vector<std::string> AsCells(const std::vector<TResultRow>& rows, const TTraceSession& session);

// Adds "asn" (the number as text, several separated by spaces), "as_name" and "prefix" to each
// row of `rowsJson` (RowsJson's), null where unknown.
void AddAsFields(nlohmann::json& rowsJson, const std::vector<TResultRow>& rows, const TTraceSession& session);

// The same three as CSV columns.
TCsvColumns AsCsvColumns(const std::vector<TResultRow>& rows, const TTraceSession& session);
