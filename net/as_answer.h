#pragma once
// The IP-to-ASN service as DNS answers it: the TXT names to ask and the strict reading of its
// answers. Two kinds of name:
//   origin:  the address reversed under the origin zone. IPv4 "1.0.18.198.origin.asn.cymru.com";
//            IPv6 its 32 nibbles, lowest first, under the origin6 zone. Answer:
//            "ASN | PREFIX | CC | REGISTRY | ALLOCATED", where ASN may list several numbers
//            separated by spaces (a prefix announced by several networks: "multi-origin").
//   AS name: "AS64500.asn.cymru.com". Answer: "ASN | CC | REGISTRY | ALLOCATED | NAME".
// An answer that does not have this shape exactly (field count, an AS number of digits within 32
// bits, a prefix of address characters with a /length, printable ASCII only) is refused as a whole:
// a field from a malformed answer is never shown.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The zones asked; the public service's names unless configured otherwise.
struct TAsZones {
  std::string Origin = "origin.asn.cymru.com";
  std::string Origin6 = "origin6.asn.cymru.com";
  std::string Names = "asn.cymru.com";
};

// The zones of a service laid out as the public one is: "origin.SUFFIX", "origin6.SUFFIX" and
// SUFFIX itself for the names. Nullopt unless SUFFIX is a plain host name (letters, digits, "-",
// dots between labels, at most 200 characters).
std::optional<TAsZones> AsZonesUnder(std::string_view suffix);

// The origin query name of an address given as its 4 (IPv4) or 16 (IPv6) bytes in network order;
// empty for any other length.
std::string OriginQueryName(std::span<const uint8_t> address, const TAsZones& zones);
// The same for an address as text (dotted IPv4 or IPv6); empty when it is neither.
std::string OriginQueryNameOf(const std::string& address, const TAsZones& zones);
std::string AsNameQueryName(uint32_t asn, const TAsZones& zones);

struct TAsOrigin {
  std::vector<uint32_t> Numbers;  // one, or several for a multi-origin prefix
  std::string Prefix;
  int PrefixLength = 0;
  std::string Country;
  std::string Registry;
  std::string Allocated;
};

struct TAsName {
  uint32_t Number = 0;
  std::string Country;
  std::string Registry;
  std::string Allocated;
  std::string Name;  // as the service gives it: "EXAMPLE-NET - Example Networks, ZZ"
};

// One TXT answer's strings joined (a long answer may come as several strings), then read.
std::optional<TAsOrigin> ParseOriginAnswer(std::string_view text);
std::optional<TAsName> ParseAsNameAnswer(std::string_view text);

// Several origin answers (one per announced prefix that covers the address): the most specific
// prefix wins, as routers choose it; the first of equally specific ones. Nullopt when none.
std::optional<TAsOrigin> MostSpecificOrigin(const std::vector<TAsOrigin>& origins);

// The handle before " - " or ", " ("EXAMPLE-NET - Example Networks, ZZ" -> "EXAMPLE-NET"), for a
// narrow column.
std::string ShortAsName(std::string_view name);
