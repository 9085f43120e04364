#pragma once
// The trace results file: the results table and the traced address as 8-bit text with CR LF line
// ends, a title line, an empty line, the address, then one TAB-separated line per table row.

#include <string>
#include <string_view>
#include <vector>

#include "base/exceptions.h"

// The four texts of one results-table row as displayed: hop, dotted address, host name, time.
struct TTraceFileRow {
  std::string Hop;
  std::string IP;
  std::string Host;
  std::string Time;
  bool operator==(const TTraceFileRow&) const = default;
};

// The file rows of any table whose rows carry the four texts as Hop, IP, Host and Time (the
// results-table model's rows do).
template <class TRows>
std::vector<TTraceFileRow> TraceFileRowsOf(const TRows& tableRows) {
  std::vector<TTraceFileRow> rows;
  for (const auto& row : tableRows) rows.push_back({row.Hop, row.IP, row.Host, row.Time});
  return rows;
}

struct TTraceFile {
  std::string Address;
  std::vector<TTraceFileRow> Rows;
};

// A failed create, open, read, write or close. `ErrorCode` is the classic file-error number whose
// text is the message (2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 101 "Disk full"); any other failure reads "I/O error %d" with the
// system's error number, which is then also the ErrorCode. `SystemError` is the errno behind it.
class EInOutError : public Exception {
public:
  EInOutError(int errorCode, int systemError, std::string message)
      : Exception(std::move(message)), errorCode_(errorCode), systemError_(systemError) {}
  int ErrorCode() const noexcept { return errorCode_; }
  int SystemError() const noexcept { return systemError_; }

private:
  int errorCode_;
  int systemError_;
};

// The error for a failed call on `fileName` that left `systemError` in errno.
EInOutError InOutErrorFromErrno(int systemError, const std::string& fileName);

// The bytes WriteTraceFile writes.
std::string FormatTraceFile(const std::string& address, const std::vector<TTraceFileRow>& rows);

// Creates (or truncates) the file and writes the layout. On failure raises EInOutError and leaves
// what was written so far.
void WriteTraceFile(const std::string& fileName, const std::string& address,
                    const std::vector<TTraceFileRow>& rows);

// Reads a results file (a regular file: a folder, pipe or device is refused as "File access
// denied"). The first two lines are skipped unchecked, the third is the address, every
// further line a row. On failure raises EInOutError; `address` and `rows` then hold what was read
// before it (they are emptied first).
void ReadTraceFile(const std::string& fileName, std::string& address, std::vector<TTraceFileRow>& rows);

// The same reading rules over bytes already in memory; never fails.
TTraceFile ParseTraceFile(std::string_view bytes);

// The name the menu's plain Save uses for an address: the address's host followed by
// ".trace.txt" ("http://example.com/" -> "example.com.trace.txt"), so that a completed address
// still makes a name that can be created in the current directory.
std::string DefaultTraceFileName(const std::string& address);
