/*
 * Builds the TXT query names for an IP-to-AS lookup service and reads its answers without
 * tolerance for deviations. AsZonesUnder checks a suffix and derives the three zone names.
 * OriginQueryName and OriginQueryNameOf turn an address into a reversed name under Origin or
 * Origin6, and AsNameQueryName names an AS lookup. The two parsers split an answer with Fields,
 * check every field with the small validators, and return nullopt on any failure.
 * MostSpecificOrigin then picks among parsed origins, and ShortAsName cuts a parsed name for
 * narrow display.
 */
#include "net/as_answer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace {

// Strips spaces only; tabs and other blanks stay and later fail the character checks.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The fields between " | ", each trimmed; an answer of another field count is malformed.
std::optional<std::vector<std::string_view>> Fields(std::string_view text, size_t count) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t bar = text.find('|');
    fields.push_back(Trim(text.substr(0, bar)));
    // Refusing as soon as the count is exceeded keeps the vector small for text full of bars:
    // "a|b|c" with count 2 stops at the third field.
    if (fields.size() > count) return std::nullopt;
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  if (fields.size() != count) return std::nullopt;
  return fields;
}

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool OnlyOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kDigits = "0123456789";

// 1 to 10 digits whose value fits 32 bits.
std::optional<uint32_t> AsNumber(std::string_view text) {
  // Ten digits can still exceed 32 bits (9999999999), hence the 64-bit sum and the check below;
  // leading zeros pass, so "0064500" gives 64500.
  if (text.empty() || text.size() > 10 || !OnlyOf(text, kDigits)) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// "ADDRESS/LENGTH" with an IPv4 or IPv6 address the system can read and a length that fits it.
std::optional<int> PrefixLength(std::string_view prefix) {
  const size_t slash = prefix.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string address(prefix.substr(0, slash));
  const std::string_view digits = prefix.substr(slash + 1);
  // At most three digits keeps stoi from overflowing; "/0" is accepted.
  if (digits.empty() || digits.size() > 3 || !OnlyOf(digits, kDigits)) return std::nullopt;
  const int length = std::stoi(std::string(digits));
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) return length <= 32 ? std::optional(length) : std::nullopt;
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1)
    return length <= 128 ? std::optional(length) : std::nullopt;
  return std::nullopt;
}

// Country code (two letters, or none for some reserved space) and registry (a word).
bool CountryAndRegistry(std::string_view country, std::string_view registry) {
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Registry must be 1 to 16 ASCII letters; country may be empty.
  return (country.empty() || (country.size() == 2 && OnlyOf(country, letters))) && !registry.empty() &&
         registry.size() <= 16 && OnlyOf(registry, letters);
}

// Accepts empty text, so an answer with no allocation date still parses.
bool Date(std::string_view text) { return text.size() <= 10 && OnlyOf(text, "0123456789-"); }

}  // namespace

std::optional<TAsZones> AsZonesUnder(std::string_view suffix) {
  constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
  // Rejects empty labels via the dot checks but does not limit a label's length.
  if (suffix.empty() || suffix.size() > 200 || !OnlyOf(suffix, allowed) || suffix.front() == '.' ||
      suffix.back() == '.' || suffix.find("..") != std::string_view::npos)
    return std::nullopt;
  const std::string zone(suffix);
  return TAsZones{"origin." + zone, "origin6." + zone, zone};
}

std::string OriginQueryName(std::span<const uint8_t> address, const TAsZones& zones) {
  std::string name;
  if (address.size() == 4) {
    // Bytes 198,18,0,1 give "1.0.18.198." before the Origin zone.
    for (size_t i = address.size(); i-- > 0;) name += std::to_string(address[i]) + '.';
    return name + zones.Origin;
  }
  if (address.size() == 16) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = address.size(); i-- > 0;) {
      // Low nibble first, starting from the last byte, so the least significant nibble leads the
      // name.
      name += hex[address[i] & 0x0F];
      name += '.';
      name += hex[address[i] >> 4];
      name += '.';
    }
    return name + zones.Origin6;
  }
  // Any other length yields an empty name, which callers must treat as nothing to ask.
  return {};
}

std::string OriginQueryNameOf(const std::string& address, const TAsZones& zones) {
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1)
    return OriginQueryName(std::span<const uint8_t>(bytes.data(), 4), zones);
  // The full 16-byte buffer is passed only here; the IPv4 branch above passes just its first 4
  // bytes.
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) return OriginQueryName(bytes, zones);
  return {};
}

std::string AsNameQueryName(uint32_t asn, const TAsZones& zones) {
  return "AS" + std::to_string(asn) + '.' + zones.Names;
}

std::optional<TAsOrigin> ParseOriginAnswer(std::string_view text) {
  if (!Printable(text)) return std::nullopt;
  const auto fields = Fields(text, 5);
  if (!fields) return std::nullopt;
  TAsOrigin origin;
  // Space-separated numbers; duplicates are dropped and first-seen order kept.
  std::string_view numbers = (*fields)[0];
  // Bounded by the text: each round consumes at least one character.
  while (!numbers.empty()) {
    const size_t space = numbers.find(' ');
    const auto number = AsNumber(numbers.substr(0, space));
    if (!number) return std::nullopt;
    if (std::find(origin.Numbers.begin(), origin.Numbers.end(), *number) == origin.Numbers.end())
      origin.Numbers.push_back(*number);
    // Trimming skips runs of spaces: "64500  64501" leaves "64501" for the next round.
    numbers = space == std::string_view::npos ? std::string_view{} : Trim(numbers.substr(space + 1));
  }
  // An empty first field never enters the loop and ends here.
  if (origin.Numbers.empty()) return std::nullopt;
  const auto length = PrefixLength((*fields)[1]);
  if (!length) return std::nullopt;
  if (!CountryAndRegistry((*fields)[2], (*fields)[3]) || !Date((*fields)[4])) return std::nullopt;
  origin.Prefix = (*fields)[1];
  origin.PrefixLength = *length;
  origin.Country = (*fields)[2];
  origin.Registry = (*fields)[3];
  origin.Allocated = (*fields)[4];
  return origin;
}

std::optional<TAsName> ParseAsNameAnswer(std::string_view text) {
  if (!Printable(text)) return std::nullopt;
  // The name is the last field and may itself hold a bar: only the first four bars split.
  size_t bars = 0;
  size_t nameStart = 0;
  // Stops at the fourth bar, so "64500 | ZZ | arin | 2000-01-01 | A | B" keeps "A | B" as the
  // name.
  for (size_t i = 0; i < text.size() && bars < 4; ++i)
    if (text[i] == '|' && ++bars == 4) nameStart = i + 1;
  if (bars != 4) return std::nullopt;
  // nameStart - 1 is the fourth bar's index, leaving exactly three bars and so four fields.
  const auto fields = Fields(text.substr(0, nameStart - 1), 4);
  if (!fields) return std::nullopt;
  const auto number = AsNumber((*fields)[0]);
  if (!number || !CountryAndRegistry((*fields)[1], (*fields)[2]) || !Date((*fields)[3])) return std::nullopt;
  TAsName name;
  name.Number = *number;
  name.Country = (*fields)[1];
  name.Registry = (*fields)[2];
  name.Allocated = (*fields)[3];
  // The name is only checked for printability and may be empty.
  name.Name = Trim(text.substr(nameStart));
  return name;
}

std::optional<TAsOrigin> MostSpecificOrigin(const std::vector<TAsOrigin>& origins) {
  const TAsOrigin* best = nullptr;
  for (const TAsOrigin& origin : origins)
    if (!best || origin.PrefixLength > best->PrefixLength) best = &origin;
  if (!best) return std::nullopt;
  return *best;
}

std::string ShortAsName(std::string_view name) {
  // When neither separator occurs, both finds give npos and the whole name is kept.
  const size_t end = std::min(name.find(" - "), name.find(", "));
  return std::string(Trim(name.substr(0, end)));
}
