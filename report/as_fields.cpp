/*
 * Derives the AS text of each trace row from the session's AS data, so the table, JSON and CSV all
 * use one rule. Each path first checks whether the row has a responder and only then looks its
 * address up in the session. A row without a responder gets an empty cell, JSON nulls or empty CSV
 * cells.
 */
#include "report/as_fields.h"

#include "report/json_text.h"

namespace {

// A row without a responder: never answered, or the final row of a target that timed out.
bool HasResponder(const TResultRow& row) { return !row.IP.empty() && row.IP != "0.0.0.0" && row.IP != "::"; }

const TAsInfo* AsOfRow(const TResultRow& row, const TTraceSession& session) {
  return HasResponder(row) ? session.AsOf(row.IP) : nullptr;
}

}  // namespace

std::string AsCell(const TResultRow& row, const TTraceSession& session) {
  if (!HasResponder(row)) return {};
  const TAsInfo* info = AsOfRow(row, session);
  return info ? info->ColumnText() : "AS???";
}

std::vector<std::string> AsCells(const std::vector<TResultRow>& rows, const TTraceSession& session) {
  std::vector<std::string> cells;
  for (const TResultRow& row : rows) cells.push_back(AsCell(row, session));
  return cells;
}

void AddAsFields(nlohmann::json& rowsJson, const std::vector<TResultRow>& rows, const TTraceSession& session) {
  // Stops at the shorter list, so rows present in only one of the two get no AS fields.
  for (size_t i = 0; i < rowsJson.size() && i < rows.size(); ++i) {
    const TAsInfo* info = AsOfRow(rows[i], session);
    const bool found = info && info->Found();
    rowsJson[i]["asn"] = found ? nlohmann::json(info->NumberText()) : nlohmann::json(nullptr);
    // An empty name is null like an unknown one; a name goes through Text8 so its 8-bit bytes
    // survive.
    rowsJson[i]["as_name"] = found && !info->Name.empty() ? Text8(info->Name) : nlohmann::json(nullptr);
    rowsJson[i]["prefix"] = found ? nlohmann::json(info->Prefix) : nlohmann::json(nullptr);
  }
}

TCsvColumns AsCsvColumns(const std::vector<TResultRow>& rows, const TTraceSession& session) {
  TCsvColumns columns{{"asn", "as_name", "prefix"}, {}};
  for (const TResultRow& row : rows) {
    const TAsInfo* info = AsOfRow(row, session);
    if (info && info->Found())
      columns.cells.push_back({info->NumberText(), info->Name, info->Prefix});
    else
      columns.cells.push_back({});
  }
  return columns;
}
