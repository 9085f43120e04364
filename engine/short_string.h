#pragma once
// The hop tables' cell type: a length-prefixed 8-bit text of at most 255 characters. Storing a
// longer text keeps its first 255 characters, so a hostile PTR answer cannot grow a table cell.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TShortString {
public:
  static constexpr size_t kMaxLength = 255;

  TShortString() = default;
  explicit TShortString(std::string_view text) { Assign(text); }

  TShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  TShortString& operator=(const std::string& text) { return *this = std::string_view(text); }
  TShortString& operator=(const char* text) { return *this = std::string_view(text); }

  bool empty() const { return length_ == 0; }
  size_t size() const { return length_; }
  std::string_view view() const { return {chars_.data(), length_}; }
  std::string str() const { return std::string(view()); }

  bool operator==(const TShortString& other) const { return view() == other.view(); }
  bool operator==(std::string_view text) const { return view() == text; }

private:
  void Assign(std::string_view text) {
    length_ = static_cast<uint8_t>(std::min(text.size(), kMaxLength));
    std::copy_n(text.data(), length_, chars_.data());
  }

  uint8_t length_ = 0;
  std::array<char, kMaxLength> chars_{};
};
