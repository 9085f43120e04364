#pragma once
// The results table as the main window shows it, without any toolkit: the trace's OnUpdate
// events turn into rows of cell texts and icons, so the window and zentiq-trace show the same
// thing. Rows are only ever appended; a late hop first creates the blank rows before it.

#include <string>
#include <vector>

class TTraceRoute;

// Pictures of the table's image list.
enum TResultIcon : int {
  kIconNone = -1,
  kIconBlueDiamond = 0,   // a new row, and a row whose address arrived
  kIconGreenDiamond = 1,  // a row whose name lookup has finished
  kIconRedCross = 2,      // Host cell: the lookup failed ("unknown")
  kIconGreenTick = 3,     // Host cell: a name
};

struct TResultRow {
  std::string Hop;
  std::string IP;
  std::string Host;
  std::string Time;
  int RowIcon = kIconBlueDiamond;
  int HostIcon = kIconNone;
  bool operator==(const TResultRow&) const = default;
};

class TResultsTable {
public:
  // Index >= 1: appends blank rows while there are fewer than Index, returns row Index.
  TResultRow& EnsureHopItem(int index);

  // OnUpdate List 0: the hop's address and time; the row becomes the selected one.
  void SetAddress(int index, const std::string& address, int timeMs);
  // OnUpdate List 1: the hop's name, with the red cross for "unknown" (any case), else the tick.
  void SetName(int index, const std::string& name);
  // The window's TraceRouteUpdate: reads the row `index` of the route's tables for `list`; other
  // lists and indexes outside 1..50 change nothing.
  void ApplyUpdate(const TTraceRoute& route, int list, int index);

  // Appends a row as read from a results file: texts only, the default row icon, no Host icon.
  void AppendLoaded(const std::string& hop, const std::string& ip, const std::string& host, const std::string& time);
  void Clear();

  const std::vector<TResultRow>& Rows() const { return rows_; }
  // 1-based; 0 when no row is selected.
  int SelectedRow() const { return selected_; }

  // Whether the window's log shows a message of this OnInfo type (errors and trace start/end).
  static bool ShownInLog(int msgType) { return msgType == 3 || msgType == 4; }

private:
  std::vector<TResultRow> rows_;
  int selected_ = 0;
};
