// UnescapeText over arbitrary bytes, and the round trip of EscapeText.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string plain = UnescapeText(text);
    // Each escape gives one byte from at least two, so the result never grows.
    if (plain.size() > text.size()) __builtin_trap();
  } catch (const ETranslateError&) {
  }
  if (UnescapeText(EscapeText(text)) != text) __builtin_trap();
  return 0;
}
