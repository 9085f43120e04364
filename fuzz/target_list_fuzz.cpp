// Arbitrary bytes as the exporter's targets file. Every target kept is one that CheckTarget
// accepts (so it can become a label value), none twice, and never more than the limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metrics/target_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TTargetList list = ParseTargetList(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (list.Targets.size() > kMaxTargets) __builtin_trap();
  for (size_t i = 0; i < list.Targets.size(); ++i) {
    if (!CheckTarget(list.Targets[i]).empty()) __builtin_trap();
    if (std::find(list.Targets.begin() + static_cast<long>(i) + 1, list.Targets.end(), list.Targets[i]) !=
        list.Targets.end())
      __builtin_trap();
  }
  return 0;
}
