// The DNS wire format byte by byte: byte order, type tables, query building, name decoding and
// character strings, including every way a name can run off the end of a message.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dns_bytes.h"
#include "net/dns_message.h"
#include "net/dns_resolver.h"
#include "net/random.h"

using dnsbytes::Bytes;
using dnsbytes::Hex;

namespace {

// ---- byte order and tables --------------------------------------------------------------------

TEST(DnsByteOrder, HighByteFirst) {
  EXPECT_EQ(WordToBytes(0x1234), std::string("\x12\x34"));
  EXPECT_EQ(WordToBytes(0x00FF), std::string("\x00\xFF", 2));
  EXPECT_EQ(BytesToWord(0xAB, 0xCD), 0xABCD);
  EXPECT_EQ(BytesToLongWord(0x01, 0x02, 0x03, 0xFE), 0x010203FEu);
  EXPECT_EQ(BytesToLongWord(0xFF, 0xFF, 0xFF, 0xFF), 0xFFFFFFFFu);
}

TEST(DnsTypeTables, CodesInMemberOrderWithStarAt255) {
  for (int ordinal = 0; ordinal < 29; ++ordinal) EXPECT_EQ(QueryTypeCodes[ordinal], ordinal + 1);
  EXPECT_EQ(QueryTypeCodes[29], 255);
  EXPECT_EQ(QueryTypeCodes[static_cast<int>(TQueryRecordTypes::qtPTR)], 12);
  EXPECT_EQ(QueryTypeCodes[static_cast<int>(TQueryRecordTypes::qtLOC)], 29);
  EXPECT_EQ(QueryTypeCodes[static_cast<int>(TQueryRecordTypes::l)], 28);
}

TEST(DnsTypeTables, RecordTypeOfCodeAndTheCodesItDoesNotKnow) {
  struct Case {
    uint16_t code;
    TQueryRecordTypes type;
  };
  const Case cases[] = {
      {1, TQueryRecordTypes::qtA},     {5, TQueryRecordTypes::qtName},  {12, TQueryRecordTypes::qtPTR},
      {16, TQueryRecordTypes::qtTXT},  {17, TQueryRecordTypes::a},      {28, TQueryRecordTypes::l},
      {29, TQueryRecordTypes::qtLOC},  {30, TQueryRecordTypes::qtSTAR}, {0, TQueryRecordTypes::qtSTAR},
      {31, TQueryRecordTypes::qtSTAR}, {255, TQueryRecordTypes::qtSTAR}, {257, TQueryRecordTypes::qtSTAR},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordTypeOfCode(c.code), c.type) << c.code;
  EXPECT_STREQ(QueryRecordTypeName(TQueryRecordTypes::qtPTR), "qtPTR");
  EXPECT_STREQ(QueryRecordTypeName(TQueryRecordTypes::l), "l");
}

TEST(DnsTypeTables, QueryTypeIsABitSet) {
  TQueryType set{TQueryRecordTypes::qtPTR};
  EXPECT_EQ(set.Bits(), 2048u);
  EXPECT_EQ(set.Count(), 1);
  set.Include(TQueryRecordTypes::qtA);
  set.Include(TQueryRecordTypes::qtSTAR);
  EXPECT_EQ(set.Bits(), 2048u | 1u | (1u << 29));
  EXPECT_EQ(set.Count(), 3);
  set.Exclude(TQueryRecordTypes::qtPTR);
  EXPECT_FALSE(set.Contains(TQueryRecordTypes::qtPTR));
  EXPECT_TRUE(TQueryType{}.Empty());
}

TEST(DnsHeader, IdIsDrawnOnceBelow65535AndVaries) {
  std::set<int> seen;
  for (int i = 0; i < 50; ++i) {
    TDNSHeader header;
    EXPECT_LT(header.Id, 65535);
    EXPECT_EQ(header.Flags, 0);
    seen.insert(header.Id);
  }
  EXPECT_GT(seen.size(), 40u);
}

// ---- names in queries ---------------------------------------------------------------------------

TEST(DnsEncoding, LabelsWithLengthBytesAndNoClosingZero) {
  EXPECT_EQ(EncodeDomainName("www.example.com"), std::string("\3www\7example\3com"));
  EXPECT_EQ(EncodeDomainName("www.example.com."), EncodeDomainName("www.example.com"));
  EXPECT_EQ(EncodeDomainName(""), "");
  // Not validated: empty labels become zero bytes.
  EXPECT_EQ(EncodeDomainName("a..b"), std::string("\1a\0\1b", 5));
  EXPECT_EQ(EncodeDomainName(std::string(300, 'x')).substr(0, 1), std::string(1, static_cast<char>(300 % 256)));
  EXPECT_EQ(EncodeReverseName("192.0.2.1"), std::string("\0011\0012\0010\003192\007in-addr\004arpa"));
  EXPECT_EQ(EncodeReverseName("not.an.address"), std::string("\007address\002an\003not\007in-addr\004arpa"));
  // IPv6: 32 one-nibble labels, last nibble first, in any spelling of the address.
  const std::string v6 = "\0011\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010\0010"
                         "\0010\0010\0010\0010\0010\0010\0010\0010\0018\001b\001d\0010\0011\0010\0010\0012"
                         "\003ip6\004arpa";
  EXPECT_EQ(EncodeReverseName("2001:db8::1"), v6);
  EXPECT_EQ(EncodeReverseName("2001:0DB8:0:0::0001"), v6);
  EXPECT_EQ(EncodeReverseName("::ffff:198.18.0.1").substr(0, 16), std::string("\0011\0010\0010\0010\0012\0011\0016\001c"));
}

std::string QueryFor(TQueryType records, const std::string& name, bool recursive = true) {
  TIdDNSResolver resolver;
  resolver.QueryRecords = records;
  resolver.AllowRecursiveQueries = recursive;
  resolver.CreateQuery(name);
  // Mask the random Id so the expected bytes stay fixed.
  std::string query = resolver.QueryMessage;
  if (query.size() >= 2) {
    EXPECT_EQ(BytesToWord(static_cast<uint8_t>(query[0]), static_cast<uint8_t>(query[1])), resolver.Header.Id);
    query[0] = query[1] = 0;
  }
  return query;
}

TEST(DnsQuery, PtrQuestionFor192_0_2_1) {
  std::string expected = Bytes()
                             .Header(0, 0x0100, 1, 0)
                             .U8(1).Raw("1").U8(1).Raw("2").U8(1).Raw("0").U8(3).Raw("192")
                             .U8(7).Raw("in-addr").U8(4).Raw("arpa").U8(0)
                             .U16(12).U16(1);
  EXPECT_EQ(Hex(QueryFor({TQueryRecordTypes::qtPTR}, "192.0.2.1")), Hex(expected));
  // Without recursion the flags are all zero.
  EXPECT_EQ(QueryFor({TQueryRecordTypes::qtPTR}, "192.0.2.1", false).substr(2, 2), std::string(2, '\0'));
}

TEST(DnsQuery, ReverseFormIsKeptButTheTestIsCaseSensitive) {
  std::string asGiven = Bytes().Header(0, 0x0100, 1, 0).Question("1.2.0.192.in-addr.arpa", 12);
  EXPECT_EQ(Hex(QueryFor({TQueryRecordTypes::qtPTR}, "1.2.0.192.in-addr.arpa")), Hex(asGiven));
  std::string reversedAgain = Bytes()
                                  .Header(0, 0x0100, 1, 0)
                                  .Labels("ARPA.IN-ADDR.192.0.2.1")
                                  .Question("in-addr.arpa", 12);
  EXPECT_EQ(Hex(QueryFor({TQueryRecordTypes::qtPTR}, "1.2.0.192.IN-ADDR.ARPA")), Hex(reversedAgain));
}

TEST(DnsQuery, FinalDotChangesNothing) {
  EXPECT_EQ(QueryFor({TQueryRecordTypes::qtA}, "example.org."), QueryFor({TQueryRecordTypes::qtA}, "example.org"));
  EXPECT_EQ(QueryFor({TQueryRecordTypes::qtPTR}, "192.0.2.1."), QueryFor({TQueryRecordTypes::qtPTR}, "192.0.2.1"));
}

TEST(DnsQuery, TwoMembersGiveTwoQuestionsInMemberOrder) {
  std::string expected =
      Bytes().Header(0, 0x0100, 2, 0).Question("example.org", 1).Question("example.org", 15);
  EXPECT_EQ(Hex(QueryFor({TQueryRecordTypes::qtMX, TQueryRecordTypes::qtA}, "example.org")), Hex(expected));
  std::string star = Bytes().Header(0, 0x0100, 1, 0).Question("example.org", 255);
  EXPECT_EQ(Hex(QueryFor({TQueryRecordTypes::qtSTAR}, "example.org")), Hex(star));
}

TEST(DnsQuery, NoMembersNoMessage) { EXPECT_EQ(QueryFor({}, "example.org"), ""); }

// ---- names in replies -------------------------------------------------------------------------

struct Decoded {
  std::string text;
  size_t position;
};

Decoded Decode(const std::string& message, size_t position) {
  std::string text = DecodeDomainName(message, position);
  return {text, position};
}

TEST(DnsNameDecoding, PlainNameEndsAfterItsZeroByte) {
  std::string message = Bytes().U8(0xAA).Name("www.example.com").U8(0xBB);
  Decoded d = Decode(message, 1);
  EXPECT_EQ(d.text, "www.example.com");
  EXPECT_EQ(d.position, 1 + 17u);
}

TEST(DnsNameDecoding, LabelsThenPointerJoinAndPositionEndsAfterThePointer) {
  Bytes message;
  message.U16(0xFFFF).Name("example.com");  // at 2
  size_t start = message.Size();
  message.Labels("www.mail").Pointer(2).U8(0x77);
  Decoded d = Decode(message, start);
  EXPECT_EQ(d.text, "www.mail.example.com");
  EXPECT_EQ(d.position, message.Size() - 1);
}

TEST(DnsNameDecoding, PointerChainsAndRoot) {
  Bytes message;
  message.Name("com");                          // 0..4
  message.Labels("example").Pointer(0);         // 5..14
  message.Pointer(5);                           // 15..16: pointer to a pointer chain
  message.U8(0);                                // 17: the root
  message.Pointer(17);                          // 18..19: pointer to the root
  EXPECT_EQ(Decode(message, 15).text, "example.com");
  EXPECT_EQ(Decode(message, 15).position, 17u);
  EXPECT_EQ(Decode(message, 17).text, "");
  EXPECT_EQ(Decode(message, 17).position, 18u);
  EXPECT_EQ(Decode(message, 18).text, "");
  EXPECT_EQ(Decode(message, 18).position, 20u);
}

TEST(DnsNameDecoding, LabelBytesReadInPresentationForm) {
  // Each label as stored on the wire and as the decoded text shows it, dig's way: reserved
  // printable bytes as \X, control bytes, space and bytes from 0x7F as \DDD.
  struct Case {
    std::string label;
    std::string text;
  };
  const Case cases[] = {
      {"host-1_a", "host-1_a"},
      {"a.b", "a\\.b"},
      {"back\\slash", "back\\\\slash"},
      {"\"();@$", "\\\"\\(\\)\\;\\@\\$"},
      {std::string("tab\there", 8), "tab\\009here"},
      {"cr\rlf\n", "cr\\013lf\\010"},
      {std::string("nul\0z", 5), "nul\\000z"},
      {"ctrl-z\x1a", "ctrl-z\\026"},
      {"sp ace", "sp\\032ace"},
      {"\x7f\x80\xff", "\\127\\128\\255"},
  };
  for (const Case& c : cases) {
    std::string message = Bytes().U8(static_cast<int>(c.label.size())).Raw(c.label).Labels("example").U8(0);
    Decoded d = Decode(message, 0);
    EXPECT_EQ(d.text, c.text + ".example") << Hex(c.label);
    EXPECT_EQ(d.position, message.size());
  }
  // Length bytes 0x40..0xBF are plain lengths.
  std::string long_label = Bytes().U8(0x41).Raw(std::string(0x41, 'q')).U8(0);
  EXPECT_EQ(Decode(long_label, 0).text, std::string(0x41, 'q'));
}

TEST(DnsNameDecoding, AMissingZeroByteEndsTheName) {
  // The message ends right after a label; then with a single non-zero byte left.
  EXPECT_EQ(Decode(Bytes().Labels("abc"), 0).text, "abc");
  EXPECT_EQ(Decode(Bytes().Labels("abc"), 0).position, 5u);
  std::string oneLeft = Bytes().Labels("abc").U8(9);
  EXPECT_EQ(Decode(oneLeft, 0).text, "abc");
  EXPECT_EQ(Decode(oneLeft, 0).position, 5u);
}

template <typename Error>
void ExpectFailure(const std::string& message, size_t position, const char* text) {
  try {
    size_t p = position;
    std::string name = DecodeDomainName(message, p);
    ADD_FAILURE() << "decoded " << name << " from " << Hex(message);
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), text) << Hex(message);
  }
}

constexpr const char* kSize3 = "Invalid Packet Size 3";
constexpr const char* kSize2 = "Invalid Packet Size 2 (IdDNSResolverLoc, line 380)";

TEST(DnsNameDecoding, EachWayOffTheEndFails) {
  // A label whose last byte would be past the end.
  ExpectFailure<EIdDnsResolverError>(Bytes().U8(5).Raw("abc"), 0, kSize3);
  ExpectFailure<EIdDnsResolverError>(Bytes().U8(4).Raw("abc"), 0, kSize3);
  // A non-zero length byte that is the final byte.
  ExpectFailure<EAssertionFailed>(Bytes().U16(0).U8(4), 2, kSize2);
  // A name that starts at or past the end.
  ExpectFailure<EAssertionFailed>(Bytes().U16(0), 2, kSize2);
  ExpectFailure<EAssertionFailed>(Bytes().U16(0), 900, kSize2);
  ExpectFailure<EAssertionFailed>("", 0, kSize2);
  // A pointer whose second byte is missing, and one whose target is past the end.
  ExpectFailure<EIdDnsResolverError>(Bytes().U16(0).U8(0xC0), 2, kSize3);
  ExpectFailure<EIdDnsResolverError>(Bytes().U16(0).Pointer(0x3FFF), 2, kSize3);
  ExpectFailure<EIdDnsResolverError>(Bytes().U16(0).Pointer(4), 2, kSize3);
}

TEST(DnsNameDecoding, PointerLoopsFail) {
  // A pointer to itself, two pointers to each other, and a loop through labels.
  ExpectFailure<EIdDnsResolverError>(Bytes().Pointer(0), 0, kSize3);
  ExpectFailure<EIdDnsResolverError>(Bytes().Pointer(2).Pointer(0), 0, kSize3);
  ExpectFailure<EIdDnsResolverError>(Bytes().Labels("ab.cd").Pointer(0).U8(0), 0, kSize3);
  // A forward pointer that ends is not a loop.
  std::string forward = Bytes().Pointer(2).Name("x");
  EXPECT_EQ(Decode(forward, 0).text, "x");
}

TEST(DnsNameDecoding, ALongLoopFreeChainStillDecodes) {
  // 1000 pointers in a row, each to the next, then a name: every position is visited once.
  Bytes message;
  for (int i = 0; i < 1000; ++i) message.Pointer(2 * (i + 1));
  message.Name("end");
  EXPECT_EQ(Decode(message, 0).text, "end");
  EXPECT_EQ(Decode(message, 0).position, 2u);
}

TEST(DnsNameDecoding, NamesLongerThan255BytesFail) {
  // Three labels of 63 bytes and one of 61: 3 * 64 + 62 + 1 = 255 bytes as stored; one more fails.
  const std::string label(63, 'a');
  const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'b');
  Decoded fits = Decode(Bytes().Name(longest), 0);
  EXPECT_EQ(fits.text, longest);
  EXPECT_EQ(fits.position, 255u);
  ExpectFailure<EIdDnsResolverError>(Bytes().Name(longest + "c"), 0, kSize3);
  // The same length reached through a pointer: the limit counts the name, not the bytes it uses here.
  Bytes joined;
  joined.Name(label + "." + label + "." + label);  // 193 bytes at 0
  joined.Labels(label + ".bc").Pointer(0);         // 63 + 3 more bytes of name
  ExpectFailure<EIdDnsResolverError>(joined, 193, kSize3);
}

TEST(DnsNameDecoding, PointerChainsCannotAmplifyAReply) {
  // An 8 KB reply of records whose owner names each take one more two-byte label and point at the
  // previous owner: without a limit the last names would be thousands of labels long.
  Bytes reply;
  reply.Header(0x1234, 0x8180, 0, 2000);
  size_t previous = reply.Size();
  reply.Name("x").Fields(1, "\x01\x02\x03\x04");
  size_t records = 1;
  while (reply.Size() < 8000) {
    const size_t here = reply.Size();
    reply.Labels("y").Pointer(static_cast<int>(previous)).Fields(1, "\x01\x02\x03\x04");
    previous = here;
    ++records;
  }
  TQueryResult result;
  size_t position = 12;
  size_t decodedText = 0;
  try {
    for (size_t i = 0; i < records; ++i) {
      result.AddRecord(TByteReader(reply.Str()), position);
      decodedText += result.Items(result.Count() - 1).OwnerName.size();
    }
    ADD_FAILURE() << "every one of " << records << " records decoded";
  } catch (const EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), kSize3);
  }
  // Names stop at 255 bytes, so no record got past the 127th of the chain (each adds 2 bytes).
  EXPECT_EQ(result.Count(), 127);
  EXPECT_LT(decodedText, 4 * reply.Size());
}

// ---- character strings --------------------------------------------------------------------------

TEST(DnsCharacterString, LengthPrefixedClippedOrEmpty) {
  struct Case {
    std::string message;
    size_t start;
    std::string text;
    size_t end;
  };
  const Case cases[] = {
      {Bytes().U8(3).Raw("abc").U8(0), 0, "abc", 4},
      {Bytes().U8(0).U8(0), 0, "", 1},                      // zero length
      {Bytes().U8(9).Raw("ab"), 0, "ab", 10},                // clipped, position past the end
      {Bytes().U8(3).Raw("abc"), 3, "", 3},                  // one byte left: empty, unchanged
      {Bytes().U8(3).Raw("abc"), 4, "", 4},                  // nothing left
      {Bytes().U8(200).Raw(std::string(200, 'z')), 0, std::string(200, 'z'), 201},
  };
  for (const Case& c : cases) {
    size_t position = c.start;
    EXPECT_EQ(ReadCharacterString(c.message, position), c.text) << Hex(c.message);
    EXPECT_EQ(position, c.end) << Hex(c.message);
  }
}

}  // namespace
