#pragma once
// A read-only view of one received message that knows where the message ends. Every decoder of
// untrusted bytes reads through it: the bounds are checked here, in one place, so a decoder can
// ask "are these bytes there?" before it reads, and a read that forgets to ask still cannot leave
// the message (it raises instead).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class TByteReader {
public:
  // Raised only when a decoder reads without checking first: a decoder bug, never a verdict on
  // the bytes.
  class OutOfRange : public std::out_of_range {
  public:
    OutOfRange() : std::out_of_range("read past the end of the message") {}
  };

  constexpr TByteReader() = default;
  constexpr explicit TByteReader(std::string_view bytes) : bytes_(bytes) {}
  TByteReader(const void* data, size_t size) : bytes_(static_cast<const char*>(data), size) {}

  constexpr size_t Size() const { return bytes_.size(); }
  constexpr std::string_view View() const { return bytes_; }

  // True when `count` bytes from `position` all lie inside the message (no overflow on huge values).
  constexpr bool Has(size_t position, size_t count) const {
    return position <= bytes_.size() && count <= bytes_.size() - position;
  }

  uint8_t Byte(size_t position) const {
    Require(position, 1);
    return static_cast<uint8_t>(bytes_[position]);
  }
  // Big-endian, as everything on the wire.
  uint16_t Word(size_t position) const {
    Require(position, 2);
    return static_cast<uint16_t>(Raw(position) << 8 | Raw(position + 1));
  }
  uint32_t LongWord(size_t position) const {
    Require(position, 4);
    return static_cast<uint32_t>(Raw(position)) << 24 | static_cast<uint32_t>(Raw(position + 1)) << 16 |
           static_cast<uint32_t>(Raw(position + 2)) << 8 | static_cast<uint32_t>(Raw(position + 3));
  }

  // Up to `count` bytes from `position`: fewer when the message ends sooner, none past its end.
  std::string_view Clipped(size_t position, size_t count) const {
    if (position >= bytes_.size()) return {};
    return bytes_.substr(position, count);
  }

  // The first `size` bytes (all of them when the message is shorter).
  constexpr TByteReader Prefix(size_t size) const { return TByteReader(bytes_.substr(0, size)); }

private:
  void Require(size_t position, size_t count) const {
    if (!Has(position, count)) throw OutOfRange();
  }
  uint8_t Raw(size_t position) const { return static_cast<uint8_t>(bytes_[position]); }

  std::string_view bytes_;
};
