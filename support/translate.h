#pragma once
// Interface texts replaced from "lang.txt": a table of source text -> translation per section,
// filled once at program start and only read afterwards (user-interface thread only, no locking).

#include <map>
#include <string>
#include <string_view>

#include "base/exceptions.h"

// An octal escape above 255 in a translation.
class ETranslateError : public Exception {
public:
  ETranslateError() : Exception("Numeric constant too large.") {}
};

// Section and source names compare as the Windows "ANSI" code page upper-cases them
// (Windows-1252: ASCII letters, the accented Latin-1 letters, š, œ, ž, ÿ).
std::string AnsiUpperCase(std::string_view text);

struct AnsiCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class TTranslationTable {
public:
  using Section = std::map<std::string, std::string, AnsiCaseLess>;

  // Stores a translation exactly as written (escapes unresolved), replacing an earlier one of the
  // same source text in that section.
  void Store(const std::string& section, const std::string& source, const std::string& translation);
  // The stored translation, or nullptr when the section or the entry is missing.
  const std::string* Find(std::string_view section, std::string_view source) const;
  void Clear() { sections_.clear(); }
  bool Empty() const { return sections_.empty(); }
  const std::map<std::string, Section, AnsiCaseLess>& Sections() const { return sections_; }

private:
  std::map<std::string, Section, AnsiCaseLess> sections_;
};

// The process-wide table.
TTranslationTable& TranslationTable();

// Reads a language file into a table. A missing or unreadable file leaves the table as it was.
void LoadLanguageFile(const std::string& path, TTranslationTable& table);
// Same, into the process-wide table.
void LoadLanguageFile(const std::string& path);
// The loader over the file's bytes (what the file reading and the fuzzer share).
void LoadLanguageText(std::string_view bytes, TTranslationTable& table);

// "lang.txt" in the program's own folder.
std::string LanguageFilePath();

// The escaped form in which "E=" lines name interface texts.
std::string EscapeText(std::string_view text);
// Resolves the escapes of a translation; throws ETranslateError for an octal value above 255.
std::string UnescapeText(std::string_view text);

// The translation of `text` in `section`, or the text itself when there is none.
std::string TranslateText(const std::string& text, const std::string& section);
std::string TranslateText(const TTranslationTable& table, const std::string& text,
                          const std::string& section);
