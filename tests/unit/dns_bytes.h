#pragma once
// Writing DNS messages byte by byte for the tests: a tiny builder, so each test shows the exact
// bytes it feeds the decoder.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "net/dns_records.h"

namespace dnsbytes {

class Bytes {
public:
  Bytes& U8(int value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    return *this;
  }
  Bytes& U16(int value) { return U8(value >> 8).U8(value); }
  Bytes& U32(uint32_t value) { return U16(static_cast<int>(value >> 16)).U16(static_cast<int>(value & 0xFFFF)); }
  Bytes& Raw(std::string_view raw) {
    bytes_.append(raw);
    return *this;
  }
  // Length-prefixed labels of a dotted name and the closing zero byte ("" is the root).
  Bytes& Name(std::string_view dotted) {
    while (!dotted.empty()) {
      size_t dot = dotted.find('.');
      std::string_view label = dotted.substr(0, dot);
      U8(static_cast<int>(label.size())).Raw(label);
      dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
    }
    return U8(0);
  }
  // Labels without the zero byte, for a name that ends in a pointer.
  Bytes& Labels(std::string_view dotted) {
    Name(dotted);
    bytes_.pop_back();
    return *this;
  }
  Bytes& Pointer(int offset) { return U8(0xC0 | (offset >> 8)).U8(offset); }
  Bytes& Header(int id, int flags, int qd, int an, int ns = 0, int ar = 0) {
    return U16(id).U16(flags).U16(qd).U16(an).U16(ns).U16(ar);
  }
  Bytes& Question(std::string_view dotted, int type, int qclass = 1) { return Name(dotted).U16(type).U16(qclass); }
  // TYPE, CLASS, TTL, RDLENGTH and RDATA, after an owner name written before.
  Bytes& Fields(int type, const std::string& rdata, uint32_t ttl = 3600, int rclass = 1) {
    return U16(type).U16(rclass).U32(ttl).U16(static_cast<int>(rdata.size())).Raw(rdata);
  }
  size_t Size() const { return bytes_.size(); }
  const std::string& Str() const { return bytes_; }
  operator std::string() const { return bytes_; }

private:
  std::string bytes_;
};

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The exact class of a decoded record (typeid of a call expression would warn about side effects).
inline const std::type_info& ClassOf(const TResultRecord& record) { return typeid(record); }

}  // namespace dnsbytes
