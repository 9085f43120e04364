#include "net/dns_message.h"

#include <arpa/inet.h>

#include "net/random.h"

void RaiseInvalidPacketSize3() { throw EIdDnsResolverError("Invalid Packet Size 3"); }

void RaiseInvalidPacketSize2() {
  throw EAssertionFailed("Invalid Packet Size 2", "IdDNSResolverLoc", 380);
}

std::string WordToBytes(uint16_t value) {
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

uint16_t BytesToWord(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

uint32_t BytesToLongWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
}

const std::array<uint16_t, kQueryRecordTypeCount> QueryTypeCodes = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 255};

TQueryRecordTypes RecordTypeOfCode(uint16_t code) {
  if (code < 1 || code > kQueryRecordTypeCount) return TQueryRecordTypes::qtSTAR;
  return static_cast<TQueryRecordTypes>(code - 1);
}

const char* QueryRecordTypeName(TQueryRecordTypes type) {
  static const char* const names[kQueryRecordTypeCount] = {
      "qtA",   "qtNS",  "qtMD", "qtMF",    "qtName",  "qtSOA", "qtMB",  "qtMG", "qtMR", "qtNull",
      "qtWKS", "qtPTR", "qtHINFO", "qtMINFO", "qtMX", "qtTXT", "a",     "b",    "c",    "d",
      "e",     "f",     "g",    "h",       "i",       "j",     "k",     "l",    "qtLOC", "qtSTAR"};
  auto ordinal = static_cast<unsigned>(type);
  return ordinal < kQueryRecordTypeCount ? names[ordinal] : "";
}

TDNSHeader::TDNSHeader() {
  Randomize();
  Id = static_cast<uint16_t>(Random(65535));
}

namespace {

// Splits a dotted text into labels as the encoders need them: the text before each ".", then
// the rest; a final "." adds nothing.
template <typename Visit>
void ForEachLabel(std::string_view text, Visit visit) {
  while (!text.empty()) {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
      visit(text);
      return;
    }
    visit(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
}

void AppendLabel(std::string& out, std::string_view label) {
  out.push_back(static_cast<char>(label.size() & 0xFF));
  out.append(label);
}

}  // namespace

std::string EncodeDomainName(std::string_view text) {
  std::string out;
  ForEachLabel(text, [&](std::string_view label) { AppendLabel(out, label); });
  return out;
}

std::string EncodeReverseName(std::string_view text) {
  std::string out;
  if (in6_addr address{}; inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1) {
    // Every nibble of the address is a label, the last one first.
    constexpr char kHex[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
      for (const int nibble : {address.s6_addr[i] & 0x0F, address.s6_addr[i] >> 4}) {
        out.push_back(1);
        out.push_back(kHex[nibble]);
      }
    }
    out.push_back(3);
    out.append("ip6");
    out.push_back(4);
    out.append("arpa");
    return out;
  }
  ForEachLabel(text, [&](std::string_view label) {
    std::string piece;
    AppendLabel(piece, label);
    out.insert(0, piece);
  });
  out.push_back(7);
  out.append("in-addr");
  out.push_back(4);
  out.append("arpa");
  return out;
}

namespace {

// Bytes a label may show as they are: printable ASCII, except the ones that mean something in a
// name's text (the dot between labels, the escape itself, and the few that zone files reserve).
bool ShownAsItIs(unsigned char byte) {
  if (byte < 0x21 || byte > 0x7E) return false;
  switch (byte) {
    case '.': case '\\': case '"': case '(': case ')': case ';': case '@': case '$':
      return false;
    default:
      return true;
  }
}

// One label in the presentation form dig prints: reserved printable bytes as \X, every other byte
// that is not printable ASCII (control bytes, space, bytes from 0x7F) as \DDD in decimal.
void AppendPresentationLabel(std::string& text, std::string_view label) {
  for (char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (ShownAsItIs(byte)) {
      text.push_back(c);
    } else if (byte >= 0x21 && byte <= 0x7E) {
      text.push_back('\\');
      text.push_back(c);
    } else {
      const char digits[] = {'\\', static_cast<char>('0' + byte / 100), static_cast<char>('0' + byte / 10 % 10),
                             static_cast<char>('0' + byte % 10)};
      text.append(digits, sizeof digits);
    }
  }
}

}  // namespace

std::string DecodeDomainName(const TByteReader& message, size_t& position) {
  const size_t size = message.Size();
  std::string text;
  size_t p = position;
  bool returnSaved = false;
  size_t returnPosition = 0;
  // A decoding that ends visits each position at most once (the walk from a position is always
  // the same), so more visits than the message has bytes means a pointer loop.
  size_t visits = 0;
  auto visit = [&] {
    if (++visits > size) RaiseInvalidPacketSize3();
  };
  // The name as it would be stored without compression: its labels with their length bytes and the
  // closing zero byte. Pointers can join far more labels than that; the limit keeps every decoded
  // name, and so every reply's records, small.
  size_t wireLength = 1;

  for (;;) {
    // Compression pointers, any number in a row.
    while (p < size && message.Byte(p) >= 0xC0) {
      visit();
      if (p + 1 >= size) RaiseInvalidPacketSize3();
      if (!returnSaved) {
        returnSaved = true;
        returnPosition = p + 2;
      }
      p = static_cast<size_t>(message.Byte(p) & 0x3F) << 8 | message.Byte(p + 1);
      if (p >= size) RaiseInvalidPacketSize3();
    }
    if (p >= size) RaiseInvalidPacketSize2();
    if (message.Byte(p) == 0) break;
    if (p == size - 1) RaiseInvalidPacketSize2();

    visit();
    size_t length = message.Byte(p);
    if (p + length >= size) RaiseInvalidPacketSize3();
    wireLength += length + 1;
    if (wireLength > kMaxDomainNameLength) RaiseInvalidPacketSize3();
    AppendPresentationLabel(text, message.View().substr(p + 1, length));
    text.push_back('.');
    p += length + 1;

    // One byte left that is not zero also ends the name: there is nothing after it to read.
    if (p == size || message.Byte(p) == 0 || p == size - 1) break;
  }

  if (!text.empty() && text.back() == '.') text.pop_back();
  position = returnSaved ? returnPosition : p + 1;
  return text;
}

std::string DecodeDomainName(std::string_view message, size_t& position) {
  return DecodeDomainName(TByteReader(message), position);
}

std::string ReadCharacterString(const TByteReader& message, size_t& position) {
  size_t p = position;
  if (message.Size() < 2 || p >= message.Size() - 1) return {};
  size_t length = message.Byte(p);
  position = p + length + 1;
  return std::string(message.Clipped(p + 1, length));
}

std::string ReadCharacterString(std::string_view message, size_t& position) {
  return ReadCharacterString(TByteReader(message), position);
}
