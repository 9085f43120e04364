#include "ui/text_lines.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

size_t WithoutTrailingCrs(std::string_view text, size_t begin, size_t end) {
  while (end > begin && text[end - 1] == '\r') --end;
  return end;
}

}  // namespace

TTextLines::TTextLines(std::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long for its line index");
  // Counted first, so that the index takes exactly its room and never twice that while it grows.
  starts_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  size_t begin = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', begin)) {
    longest_ = std::max(longest_, WithoutTrailingCrs(text, begin, lf) - begin);
    begin = lf + 1;
    starts_.push_back(static_cast<uint32_t>(begin));
  }
  // What follows the last LF is a line unless nothing but CRs is left.
  const size_t end = WithoutTrailingCrs(text, begin, text.size());
  if (end > begin) {
    longest_ = std::max(longest_, end - begin);
    starts_.push_back(static_cast<uint32_t>(text.size() + 1));
  }
}

std::string_view TTextLines::Line(std::string_view text, int line) const {
  const size_t begin = starts_[static_cast<size_t>(line)];
  const size_t end = starts_[static_cast<size_t>(line) + 1] - 1;
  return text.substr(begin, WithoutTrailingCrs(text, begin, end) - begin);
}
