/*
 * Builds and reads the interface translation table. LoadLanguageText splits language-file bytes
 * into lines, follows the current section from "<" lines and pairs each "E=" source with the next
 * "T=" translation. TranslateText escapes an interface text into its "E=" form, looks it up in the
 * section and unescapes what it finds. Sections and sources compare through AnsiCaseLess, so keys
 * differing only in letter case meet in one entry.
 */
#include "support/translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/installer.h"
#include "support/text8.h"

namespace {

unsigned char AnsiUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // Windows-1252 lower-case letters with an upper-case partner.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // These letters' upper-case partners do not lie 0x20 below them.
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

// The section named by a "<" line: from two characters after the first "//" (or from the second
// character without one) to just before the first "-"; the empty name when that "-" is missing
// or does not lie after the start.
std::string SectionName(std::string_view line) {
  const size_t slashes = line.find("//");
  // Example: "<//Main-x" gives start 3 and dash 7, so the name is "Main"; without "//" the name
  // starts after the "<".
  const size_t start = slashes == std::string_view::npos ? 1 : slashes + 2;
  const size_t dash = line.find('-');
  // A dash at or before the start, as in "<-x//A" (dash 1, start 5), gives the empty section name.
  if (dash == std::string_view::npos || dash <= start) return {};
  return std::string(line.substr(start, dash - start));
}

// Everything after the first "=", trimmed.
std::string ValueOf(std::string_view line) {
  // Only lines starting with "E=" or "T=" come here, so an "=" is always found.
  return std::string(TrimBlanks(line.substr(line.find('=') + 1)));
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// The whole file or nothing: a file that cannot be read to its end counts as missing.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // Without O_NONBLOCK a pipe in the file's place would hold the start up until somebody writes.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file is read; for a folder or device ok is false and the loop never runs.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other error makes the whole file count as missing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(AnsiUpper(static_cast<unsigned char>(c)));
  return upper;
}

// Bytes are compared upper-cased and unsigned; on an equal prefix the shorter text sorts first, so
// "ab" < "ABC".
bool AnsiCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = AnsiUpper(static_cast<unsigned char>(a[i]));
    const unsigned char y = AnsiUpper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void TTranslationTable::Store(const std::string& section, const std::string& source,
                              const std::string& translation) {
  // The table of the original program was a list of "source=translation" lines split at the first
  // "=", so a source text with "=" in it could never be found again; it is not kept at all.
  if (source.find('=') != std::string::npos) return;
  // A repeated source, even in other letter case, replaces the earlier translation.
  sections_[section][source] = translation;
}

const std::string* TTranslationTable::Find(std::string_view section, std::string_view source) const {
  const auto s = sections_.find(section);
  if (s == sections_.end()) return nullptr;
  const auto e = s->second.find(source);
  return e == s->second.end() ? nullptr : &e->second;
}

TTranslationTable& TranslationTable() {
  static TTranslationTable table;
  return table;
}

void LoadLanguageText(std::string_view bytes, TTranslationTable& table) {
  // Everything from the first NUL byte on is ignored.
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string section;
  std::string source;
  std::string translation;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = TrimBlanks(bytes.substr(pos, end - pos));
    pos = end;
    // A CR LF pair is one line end; a lone CR or LF ends a line too.
    if (pos < bytes.size()) pos += (bytes.compare(pos, 2, "\r\n") == 0) ? 2 : 1;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '<') {
      // A pending source stays pending across a section line.
      section = SectionName(line);
    } else if (line.starts_with("E=")) {
      // A second "E=" before its "T=" replaces the first source.
      source = ValueOf(line);
    } else if (line.starts_with("T=")) {
      translation = ValueOf(line);
      // The pair ends at every "T=": an empty source or translation, or "*", stores nothing.
      if (!source.empty() && !translation.empty() && translation != "*")
        table.Store(section, source, translation);
      source.clear();
      translation.clear();
    }
  }
}

void LoadLanguageFile(const std::string& path, TTranslationTable& table) {
  std::string bytes;
  if (ReadWholeFile(path, bytes)) LoadLanguageText(bytes, table);
}

void LoadLanguageFile(const std::string& path) { LoadLanguageFile(path, TranslationTable()); }

std::string LanguageFilePath() {
  const std::string folder = ProgramFolder();
  // The folder is joined without adding a separator; an empty folder gives an empty path.
  return folder.empty() ? std::string() : folder + "lang.txt";
}

std::string EscapeText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 7: out += "\\a"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 11: out += "\\v"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // Other control bytes become two upper-case hex digits: byte 27 gives "\x1B".
        if (c < 32) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    // A backslash ending the text is kept as it is.
    if (ch != '\\' || i + 1 == text.size()) {
      out += ch;
      ++i;
      continue;
    }
    const auto next = static_cast<unsigned char>(text[i + 1]);
    switch (next) {
      case '"': case '\'': case '?': case '\\': out += static_cast<char>(next); i += 2; continue;
      case 'a': out += '\a'; i += 2; continue;
      case 'b': out += '\b'; i += 2; continue;
      case 'f': out += '\f'; i += 2; continue;
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      case 'v': out += '\v'; i += 2; continue;
      default: break;
    }
    if (IsOctal(next)) {
      unsigned value = 0;
      size_t j = i + 1;
      // At most three octal digits: "\1012" is byte 65 then "2", and "\777" is 511 and throws.
      for (int digits = 0; digits < 3 && j < text.size() && IsOctal(text[j]); ++digits, ++j)
        value = value * 8 + static_cast<unsigned>(text[j] - '0');
      if (value > 255) throw ETranslateError();
      out += static_cast<char>(value);
      i = j;
    } else if (next == 'x' && i + 2 < text.size() && HexValue(text[i + 2]) >= 0) {
      unsigned value = static_cast<unsigned>(HexValue(text[i + 2]));
      size_t j = i + 3;
      if (j < text.size() && HexValue(text[j]) >= 0) value = value * 16 + HexValue(text[j++]);
      out += static_cast<char>(value);
      i = j;
    } else {
      // Not an escape: the backslash and the character stay, scanning goes on after them.
      out += ch;
      out += static_cast<char>(next);
      i += 2;
    }
  }
  return out;
}

std::string TranslateText(const TTranslationTable& table, const std::string& text,
                          const std::string& section) {
  const std::string key = EscapeText(text);
  const std::string* translation = table.Find(section, key);
  // Without a translation the key unescapes back to the original text, since every backslash was
  // doubled; only a stored translation can throw.
  return UnescapeText(translation ? *translation : key);
}

std::string TranslateText(const std::string& text, const std::string& section) {
  return TranslateText(TranslationTable(), text, section);
}
