#pragma once
// The lines of an 8-bit text as the whois window shows them: a line ends at LF, and the CRs just
// before an LF belong to the line end, so LF, CR LF and CR CR LF all end one line. A trailing line
// end opens no line. The index keeps one 32-bit offset per line and never the text itself, so a
// registry answer of short lines costs a few percent of its size on top of its bytes.

#include <cstdint>
#include <string_view>
#include <vector>

class TTextLines {
public:
  TTextLines() = default;
  // Raises std::length_error for a text of 4 GiB or more, which 32-bit offsets cannot address.
  explicit TTextLines(std::string_view text);

  int Count() const { return static_cast<int>(starts_.size()) - 1; }
  // The bytes of line `line` (0 <= line < Count()) of the text indexed, without its line end.
  std::string_view Line(std::string_view text, int line) const;
  // The longest line, in bytes.
  size_t LongestLine() const { return longest_; }

private:
  // Where each line starts, and one more entry: where a line after the last would start, counting
  // an unterminated last line as if an LF followed it.
  std::vector<uint32_t> starts_{0};
  size_t longest_ = 0;
};
