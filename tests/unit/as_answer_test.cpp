// The IP-to-ASN service's names and answers: reversed query names for both families, the strict
// reading of origin and AS-name answers, and the choice among several prefixes.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "net/as_answer.h"

namespace {

// Each byte gives two labels, low nibble first, in lowercase hex. In `high`, the last byte 0xF0
// yields "0.f.", and offset 48 (24 nibbles of two characters each) reaches byte 3, so bytes 3 to 0
// read "1.0.f.e.d.c.b.a.".
TEST(AsAnswer, OriginNamesReverseTheAddress) {
  const TAsZones zones;
  const std::array<uint8_t, 4> v4 = {198, 18, 0, 1};
  EXPECT_EQ(OriginQueryName(v4, zones), "1.0.18.198.origin.asn.cymru.com");
  // 2001:2::1 -> 32 nibbles, the lowest first.
  std::array<uint8_t, 16> v6{};
  v6[0] = 0x20, v6[1] = 0x01, v6[3] = 0x02, v6[15] = 0x01;
  EXPECT_EQ(OriginQueryName(v6, zones),
            "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.0.0.1.0.0.2.origin6.asn.cymru.com");
  const std::array<uint8_t, 16> high = {0xAB, 0xCD, 0xEF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0};
  EXPECT_EQ(OriginQueryName(high, zones).substr(0, 4), "0.f.");
  EXPECT_EQ(OriginQueryName(high, zones).substr(48, 16), "1.0.f.e.d.c.b.a.");
  const std::array<uint8_t, 5> odd = {1, 2, 3, 4, 5};
  // Only 4 or 16 bytes make a name; five bytes and an empty span both give "".
  EXPECT_EQ(OriginQueryName(odd, zones), "");
  EXPECT_EQ(OriginQueryName(std::span<const uint8_t>(), zones), "");
}

TEST(AsAnswer, ZonesAreConfigurableAndTextAddressesAccepted) {
  TAsZones zones;
  zones.Origin = "origin.as.lab.test";
  zones.Origin6 = "origin6.as.lab.test";
  zones.Names = "as.lab.test";
  EXPECT_EQ(OriginQueryNameOf("198.18.2.1", zones), "1.2.18.198.origin.as.lab.test");
  // The last 8 of the 64 nibble characters come from bytes 1 and 0 (0x01, 0x20), hence "1.0.0.2."
  // before the zone.
  EXPECT_EQ(OriginQueryNameOf("2001:2::", zones).substr(56), "1.0.0.2.origin6.as.lab.test");
  // The AS number is written in decimal after "AS", up to the largest 32-bit value.
  EXPECT_EQ(AsNameQueryName(64500, zones), "AS64500.as.lab.test");
  EXPECT_EQ(AsNameQueryName(4294967295u, zones), "AS4294967295.as.lab.test");
  // Text is taken only as a whole address: short or out-of-range IPv4, host names, trailing spaces
  // and bad IPv6 digits all give "".
  for (const char* bad : {"", "198.18.0", "198.18.0.256", "r1.lab.test", "0.0.0.0 ", "::g"})
    EXPECT_EQ(OriginQueryNameOf(bad, zones), "") << bad;
}

// One suffix yields all three zones: "origin." and "origin6." are prefixed, and the names zone is
// the suffix itself.
TEST(AsAnswer, ZonesUnderOneSuffix) {
  const auto zones = AsZonesUnder("asn.lab.test");
  ASSERT_TRUE(zones);
  EXPECT_EQ(zones->Origin, "origin.asn.lab.test");
  EXPECT_EQ(zones->Origin6, "origin6.asn.lab.test");
  EXPECT_EQ(zones->Names, "asn.lab.test");
  // The service's own suffix reproduces the default zones.
  EXPECT_EQ(AsZonesUnder("asn.cymru.com")->Origin, TAsZones().Origin);
  // Refused: empty, leading or trailing dot, an empty label, a space or slash, and a suffix of 201
  // characters.
  for (const std::string& bad : std::vector<std::string>{"", ".lab.test", "lab.test.", "lab..test", "lab test", "lab/test", std::string(201, 'a')})
    EXPECT_FALSE(AsZonesUnder(bad)) << bad;
}

TEST(AsAnswer, WellFormedOriginAnswers) {
  struct Case {
    std::string text;
    std::vector<uint32_t> numbers;
    std::string prefix;
    int length;
    std::string country;
  };
  // Spaces around bars are trimmed. The date field may be empty, and so may the country. A
  // repeated number is kept once. 4294967295, the largest 32-bit value, is accepted, as is an IPv6
  // prefix.
  const Case cases[] = {
      {"64500 | 198.18.0.0/24 | ZZ | arin | 2026-01-01", {64500}, "198.18.0.0/24", 24, "ZZ"},
      {"64500|198.18.0.0/15|ZZ|ripencc|", {64500}, "198.18.0.0/15", 15, "ZZ"},
      {"  64500 64501  | 198.18.0.0/24 |  | lacnic | 2001-07-31 ", {64500, 64501}, "198.18.0.0/24", 24, ""},
      {"64500 64500 | 198.18.0.0/24 | ZZ | apnic | 2026-01-01", {64500}, "198.18.0.0/24", 24, "ZZ"},
      {"4294967295 | 2001:2::/48 | ZZ | afrinic | 2026-01-01", {4294967295u}, "2001:2::/48", 48, "ZZ"},
  };
  for (const Case& c : cases) {
    const auto origin = ParseOriginAnswer(c.text);
    ASSERT_TRUE(origin) << c.text;
    EXPECT_EQ(origin->Numbers, c.numbers) << c.text;
    EXPECT_EQ(origin->Prefix, c.prefix);
    EXPECT_EQ(origin->PrefixLength, c.length);
    EXPECT_EQ(origin->Country, c.country);
  }
}

TEST(AsAnswer, MalformedOriginAnswersAreRefusedWhole) {
  // Any one bad field rejects the whole answer, with no partial result. The two strings with an
  // explicit length 47 keep their newline or NUL byte, which a plain C string would drop or stop
  // at.
  const std::string cases[] = {
      "",
      "64500",
      "64500 | 198.18.0.0/24 | ZZ | arin",                    // a field short
      "64500 | 198.18.0.0/24 | ZZ | arin | 2026 | more",      // a field too many
      " | 198.18.0.0/24 | ZZ | arin | 2026-01-01",            // no number
      "AS64500 | 198.18.0.0/24 | ZZ | arin | 2026-01-01",
      "4294967296 | 198.18.0.0/24 | ZZ | arin | 2026-01-01",  // past 32 bits
      "99999999999 | 198.18.0.0/24 | ZZ | arin | 2026-01-01",
      "-1 | 198.18.0.0/24 | ZZ | arin | 2026-01-01",
      "64500 | 198.18.0.0 | ZZ | arin | 2026-01-01",           // no length
      "64500 | 198.18.0.0/33 | ZZ | arin | 2026-01-01",
      "64500 | 2001:2::/129 | ZZ | arin | 2026-01-01",
      "64500 | 198.18.0.0/ | ZZ | arin | 2026-01-01",
      "64500 | lab.test/24 | ZZ | arin | 2026-01-01",
      "64500 | 198.18.0.0/24 | ZZZ | arin | 2026-01-01",
      "64500 | 198.18.0.0/24 | ZZ |  | 2026-01-01",
      "64500 | 198.18.0.0/24 | ZZ | ar1n | 2026-01-01",
      "64500 | 198.18.0.0/24 | ZZ | arin | yesterday",
      std::string("64500 | 198.18.0.0/24 | ZZ | arin | 2026-01-01\n", 47),  // a control byte
      std::string("64500 | 198.18.0.0/24 | ZZ\0 | arin | 2026-01-01", 47),
      "64500 | 198.18.0.0/24 | Z\xC3\x9C | arin | 2026-01-01",
  };
  for (const std::string& text : cases) EXPECT_FALSE(ParseOriginAnswer(text)) << text;
}

TEST(AsAnswer, AsNameAnswers) {
  // An AS-name answer has five fields: number, country, registry, date and name.
  const auto name = ParseAsNameAnswer("64500 | ZZ | arin | 2026-01-01 | EXAMPLE-NET - Example Networks, ZZ");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->Number, 64500u);
  EXPECT_EQ(name->Country, "ZZ");
  EXPECT_EQ(name->Registry, "arin");
  EXPECT_EQ(name->Name, "EXAMPLE-NET - Example Networks, ZZ");
  // The name is the rest of the answer, bars included.
  const auto barred = ParseAsNameAnswer("64501|ZZ|ripencc||A|B");
  ASSERT_TRUE(barred);
  EXPECT_EQ(barred->Name, "A|B");
  // Unlike origin answers, only one number is allowed. The date must be in year-month-day form,
  // and a DEL or 0xFF byte in the name refuses the answer.
  for (const char* bad : {"", "64500 | ZZ | arin | 2026-01-01", "x | ZZ | arin | 2026-01-01 | N",
                          "64500 | ZZ | arin | 01/01/2026 | N", "64500 64501 | ZZ | arin | 2026-01-01 | N",
                          "64500 | ZZ | arin | 2026-01-01 | N\x7F", "64500 | ZZ | arin | 2026-01-01 | \xFFN"})
    EXPECT_FALSE(ParseAsNameAnswer(bad)) << bad;
}

TEST(AsAnswer, ShortNamesAndTheMostSpecificPrefix) {
  // In these cases the short name is the text before " - " or ",", or the whole text when neither
  // is present.
  EXPECT_EQ(ShortAsName("EXAMPLE-NET - Example Networks, ZZ"), "EXAMPLE-NET");
  EXPECT_EQ(ShortAsName("LABNET, ZZ"), "LABNET");
  EXPECT_EQ(ShortAsName("PLAIN"), "PLAIN");
  EXPECT_EQ(ShortAsName(""), "");

  // Two prefixes tie at /24, and the earlier one (number 2) is chosen.
  std::vector<TAsOrigin> origins(3);
  origins[0].Numbers = {1}, origins[0].PrefixLength = 15;
  origins[1].Numbers = {2}, origins[1].PrefixLength = 24;
  origins[2].Numbers = {3}, origins[2].PrefixLength = 24;
  EXPECT_EQ(MostSpecificOrigin(origins)->Numbers, std::vector<uint32_t>{2});
  // An empty list gives no origin.
  EXPECT_FALSE(MostSpecificOrigin({}));
}

}  // namespace
