/*
 * Reads memory figures from /proc/meminfo text, falling back to sysinfo(), and derives a load
 * percentage. FieldBytes finds one "Name:" line and turns its kB value into bytes; ParseMemInfo
 * picks the total and the available amount; WithLoad clamps the available amount and rounds the
 * load.
 */
#include "ui/memory_status.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The value of "name:" in kB, as bytes.
std::optional<std::uint64_t> FieldBytes(std::string_view text, std::string_view name) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The name must fill the start of the line with ':' right after it, so "Mem" does not match
    // "MemTotal:".
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t kilobytes = 0;
    // from_chars stops at the first non-digit, so the " kB" after the number is ignored; a value
    // with no digits gives nothing, not zero.
    auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    if (error != std::errc() || rest == line.data()) return std::nullopt;
    // A value whose byte count would overflow 64 bits gives nothing.
    if (kilobytes > UINT64_MAX / 1024) return std::nullopt;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

TMemoryStatus WithLoad(std::uint64_t total, std::uint64_t available) {
  TMemoryStatus status;
  status.TotalPhys = total;
  // The available amount is clamped to the total, so total minus available cannot wrap.
  status.AvailPhys = std::min(available, total);
  // Rounded to the nearest percent; computed in long double so a huge total cannot overflow.
  const long double used = static_cast<long double>(total - status.AvailPhys) * 100 / static_cast<long double>(total);
  status.MemoryLoad = static_cast<unsigned>(std::min<long double>(100, used + 0.5L));
  return status;
}

}  // namespace

std::optional<TMemoryStatus> ParseMemInfo(std::string_view text) {
  const std::optional<std::uint64_t> total = FieldBytes(text, "MemTotal");
  if (!total || *total == 0) return std::nullopt;
  std::optional<std::uint64_t> available = FieldBytes(text, "MemAvailable");
  // MemFree is used only when MemAvailable is absent; with neither, the available amount is 0 and
  // the load 100.
  if (!available) available = FieldBytes(text, "MemFree");
  return WithLoad(*total, available.value_or(0));
}

TMemoryStatus GlobalMemoryStatus() {
  std::ifstream file("/proc/meminfo");
  std::ostringstream text;
  text << file.rdbuf();
  if (auto status = ParseMemInfo(text.str())) return *status;

  struct sysinfo info {};
  // A failed call or a zero total gives all-zero figures.
  if (sysinfo(&info) != 0 || info.totalram == 0) return {};
  // A mem_unit of 0 counts as 1; the available amount here is free plus buffer memory.
  const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  return WithLoad(static_cast<std::uint64_t>(info.totalram) * unit,
                  static_cast<std::uint64_t>(info.freeram + info.bufferram) * unit);
}
