#pragma once
// The machine's memory figures as the about box shows them, from /proc/meminfo (sysinfo() when
// that cannot be read). Sizes are 64-bit: machines with more than 4 GiB show their real total.

#include <cstdint>
#include <optional>
#include <string_view>

struct TMemoryStatus {
  std::uint64_t TotalPhys = 0;  // bytes
  std::uint64_t AvailPhys = 0;  // bytes the system can hand out without swapping
  unsigned MemoryLoad = 0;      // percentage of physical memory in use, 0 to 100
};

// The figures of a text in the format of /proc/meminfo ("MemTotal:  16318496 kB" ...); "MemAvailable"
// is the memory in reach, "MemFree" stands in for it on kernels that lack it. Nothing without a
// positive "MemTotal".
std::optional<TMemoryStatus> ParseMemInfo(std::string_view text);

TMemoryStatus GlobalMemoryStatus();
