/*
 * Turns trace updates into table rows. ApplyUpdate checks the hop index and reads the route's
 * address or name table for it. SetAddress and SetName fill that row's cells and icons, appending
 * blank rows up to it first. AppendLoaded and Clear serve rows read back from a file.
 */
#include "engine/results_table.h"

#include <strings.h>

#include "engine/trace_route.h"

TResultRow& TResultsTable::EnsureHopItem(int index) {
  while (static_cast<int>(rows_.size()) < index) rows_.emplace_back();
  // Rows are 1-based, so hop 3 on an empty table appends three blank rows and returns rows_[2].
  return rows_[static_cast<size_t>(index - 1)];
}

void TResultsTable::SetAddress(int index, const std::string& address, int timeMs) {
  TResultRow& row = EnsureHopItem(index);
  row.Hop = std::to_string(index);
  row.IP = address;
  row.Time = std::to_string(timeMs) + "ms";
  row.RowIcon = kIconBlueDiamond;
  // Each address update moves the selection, so the selected row is the last hop whose address
  // arrived.
  selected_ = index;
}

void TResultsTable::SetName(int index, const std::string& name) {
  TResultRow& row = EnsureHopItem(index);
  row.Host = name;
  // Compared as the whole text: a name with a NUL byte after "unknown" is a name, not a failure.
  const bool failed = name.size() == 7 && strncasecmp(name.data(), "Unknown", 7) == 0;
  row.HostIcon = failed ? kIconRedCross : kIconGreenTick;
  row.RowIcon = kIconGreenDiamond;
}

void TResultsTable::ApplyUpdate(const TTraceRoute& route, int list, int index) {
  if (index < 1 || index > TTraceRoute::kRows) return;
  if (list == kListAddress) {
    // The route's tables are indexed by the same 1-based hop number as the rows, with element 0
    // unused.
    SetAddress(index, route.HopAddress[index].str(), route.HopTime[index]);
  } else if (list == kListName) {
    SetName(index, route.HopName[index].str());
  }
}

void TResultsTable::AppendLoaded(const std::string& hop, const std::string& ip, const std::string& host,
                                 const std::string& time) {
  rows_.push_back({hop, ip, host, time, kIconBlueDiamond, kIconNone});
}

void TResultsTable::Clear() {
  rows_.clear();
  selected_ = 0;
}
