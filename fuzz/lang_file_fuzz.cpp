// The language-file loader over arbitrary bytes, then a lookup of every stored entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTranslationTable table;
  LoadLanguageText(std::string_view(reinterpret_cast<const char*>(data), size), table);
  for (const auto& [section, entries] : table.Sections()) {
    for (const auto& [source, translation] : entries) {
      if (source.empty() || translation.empty() || translation == "*") __builtin_trap();
      try {
        TranslateText(table, UnescapeText(source), section);
      } catch (const ETranslateError&) {
        // A broken octal escape in the file is reported to the caller; nothing else may throw.
      }
    }
  }
  return 0;
}
