// zentiq-trace read: a saved trace results file printed as the trace prints its table.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/table_output.h"
#include "engine/results_table.h"
#include "report/trace_report.h"
#include "support/trace_file.h"

namespace {

struct ReadOptions {
  bool json = false;
  std::string file;
};

// The rows as the window shows a loaded file: its texts, the default row icon, no Host icon.
std::vector<TResultRow> LoadedRows(const std::vector<TTraceFileRow>& fileRows) {
  TResultsTable table;
  for (const TTraceFileRow& row : fileRows) table.AppendLoaded(row.Hop, row.IP, row.Host, row.Time);
  return table.Rows();
}

int RunRead(const ReadOptions& options) {
  std::string address;
  std::vector<TTraceFileRow> fileRows;
  try {
    ReadTraceFile(options.file, address, fileRows);
  } catch (const EInOutError& failure) {
    // The rows read before the failure stay in the window's table; here they are printed.
    if (!options.json && !fileRows.empty()) {
      PrintTable(LoadedRows(fileRows));
      std::fflush(stdout);
    }
    return ReportFailure(failure, options.json);
  }
  if (options.json) {
    PrintJson({{"address", Text8(address)}, {"rows", RowsJson(LoadedRows(fileRows))}});
  } else {
    PrintTable(LoadedRows(fileRows));
  }
  return kExitDone;
}

}  // namespace

Command AddReadCommand(CLI::App& app) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand("read", "Print a saved trace results file as the trace prints its table.");
  command->add_flag("--json", options->json, "Print one JSON object {\"address\", \"rows\"}");
  command->add_option("FILE", options->file, "The results file")->required();
  return {command, [options] { return RunRead(*options); }};
}
