// Arbitrary typed addresses through the whole reduction the windows run: split, complete, show.
// Every text splits; only joining may refuse (with the URI error), and the completed protocol is
// never lost on the way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TIdURI uri(text);
  if (uri.SourceText.size() != (text.empty() ? 0 : text.size())) __builtin_trap();
  try {
    uri.ComposeURI(true, true);
  } catch (const EIdURIException&) {
  }

  const std::string protocol = uri.Protocol.empty() ? "http" : uri.Protocol;
  NormalizeURI(uri, "http", "LocalHost");
  if (uri.Protocol != protocol) __builtin_trap();
  if (CleanPath(uri.Path) != uri.Path && !uri.Path.empty() && uri.Path.find("..") == std::string::npos)
    __builtin_trap();
  try {
    const std::string shown = DisplayURI(uri);
    if (shown.empty()) __builtin_trap();
    ReduceTypedAddress(text);
  } catch (const EIdURIException&) {
  }
  return 0;
}
