/*
 * Turns a targets file into a TTargetList: ReadTargetList reads at most one byte past the size
 * limit and hands the bytes to ParseTargetList, which splits them into lines, drops comments and
 * blanks, and keeps each line that CheckTarget accepts and that is not kept already. Rejected
 * lines become problems, and their number is capped.
 */
#include "metrics/target_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxTargetLength = 255;
constexpr size_t kMaxProblems = 20;

std::string Trimmed(const std::string& text) {
  // Carriage returns are trimmed too, so a file with CRLF line ends gives the same targets as one
  // with LF.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string CheckTarget(const std::string& target) {
  if (target.empty()) return "empty target";
  if (target.size() > kMaxTargetLength) return "target longer than " + std::to_string(kMaxTargetLength) + " characters";
  for (unsigned char c : target) {
    // Spaces are tested before the printable range so that a line of two words gets this message;
    // leading and trailing blanks were already trimmed by the parser.
    if (c == ' ' || c == '\t') return "one target a line, without spaces";
    if (c < 0x21 || c > 0x7E) return "target with a byte that is not printable ASCII";
  }
  return {};
}

TTargetList ReadTargetList(const std::string& path) {
  std::error_code ignored;
  std::ifstream file(path, std::ios::binary);
  if (!file || std::filesystem::is_directory(path, ignored)) throw std::runtime_error("Cannot read the targets file " + path);
  std::string content;
  // Asking for one byte more than the limit tells an oversized file from one of exactly
  // kMaxFileBytes: only the former makes gcount reach the limit plus one.
  content.resize(kMaxFileBytes + 1);
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (file.bad()) throw std::runtime_error("Cannot read the targets file " + path);
  content.resize(static_cast<size_t>(file.gcount()));
  if (content.size() > kMaxFileBytes)
    throw std::runtime_error("The targets file " + path + " is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  return ParseTargetList(content, path);
}

TTargetList ParseTargetList(std::string_view content, const std::string& name) {
  TTargetList list;
  auto where = [&](size_t lineNumber) { return name + ":" + std::to_string(lineNumber) + ": "; };
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line(content.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = Trimmed(line);
    if (line.empty()) continue;
    std::string problem;
    if (std::string why = CheckTarget(line); !why.empty()) {
      problem = why;
    } else if (std::find(list.Targets.begin(), list.Targets.end(), line) != list.Targets.end()) {
      problem = line + " is listed before";
    } else if (list.Targets.size() == kMaxTargets) {
      list.Problems.push_back(where(lineNumber) + "more than " + std::to_string(kMaxTargets) +
                              " targets: this line and those after it left out");
      break;
    } else {
      list.Targets.push_back(line);
    }
    if (problem.empty()) continue;
    // A file of garbage is reported by its first lines, not line by line to the end.
    if (list.Problems.size() == kMaxProblems) {
      // With 25 bad lines, 20 problems name their lines, the 21st is this summary, and later ones
      // are dropped because the count is then above kMaxProblems.
      list.Problems.push_back(name + ": more lines that are no targets");
    } else if (list.Problems.size() < kMaxProblems) {
      list.Problems.push_back(where(lineNumber) + problem);
    }
  }
  return list;
}
