#pragma once
// The exporter's list of targets: a file of one target a line, read at start and again on SIGHUP.
// Blank lines and everything from a '#' on are ignored. A line that cannot be a target is reported
// and left out; the others are kept, so one typo never stops the watching of the rest.

#include <string>
#include <string_view>
#include <vector>

struct TTargetList {
  std::vector<std::string> Targets;   // in file order, each once
  std::vector<std::string> Problems;  // "FILE:LINE: why", one per line left out
};

// Throws std::runtime_error when the file cannot be read or is larger than any list of targets
// would be.
TTargetList ReadTargetList(const std::string& path);
// The lines of a file's `content`; `name` leads each problem.
TTargetList ParseTargetList(std::string_view content, const std::string& name);

// Empty when `target` may be watched (a host name, a dotted address or a web address as the
// trace takes them: one word of printable ASCII, since it becomes a label value), else why not.
std::string CheckTarget(const std::string& target);

// More targets than this are refused: each is a session with threads of its own.
constexpr size_t kMaxTargets = 500;
