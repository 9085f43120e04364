// Arbitrary bytes as a trace results file. Reading never fails; what it gives back has no line
// ends, no Ctrl-Z and no TAB in the first three fields, so writing it and reading it again gives
// the same address and rows.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/trace_file.h"

namespace {

bool HasLineBreakOrEnd(const std::string& text) { return text.find_first_of("\r\n\x1a") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TTraceFile read = ParseTraceFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (HasLineBreakOrEnd(read.Address)) __builtin_trap();
  for (const TTraceFileRow& row : read.Rows) {
    if (row.Hop.find('\t') != std::string::npos || row.IP.find('\t') != std::string::npos ||
        row.Host.find('\t') != std::string::npos)
      __builtin_trap();
    if (HasLineBreakOrEnd(row.Hop) || HasLineBreakOrEnd(row.IP) || HasLineBreakOrEnd(row.Host) ||
        HasLineBreakOrEnd(row.Time))
      __builtin_trap();
  }
  const TTraceFile again = ParseTraceFile(FormatTraceFile(read.Address, read.Rows));
  if (again.Address != read.Address || again.Rows != read.Rows) __builtin_trap();
  return 0;
}
