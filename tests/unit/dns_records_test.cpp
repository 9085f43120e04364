// Decoding resource records: the class chosen for each TYPE code, each class's fields, short and
// hostile data, the copy behaviour and the collection.

#include <gtest/gtest.h>

#include <string>

#include "dns_bytes.h"
#include "net/dns_records.h"

using dnsbytes::Bytes;
using dnsbytes::ClassOf;
using dnsbytes::Hex;

namespace {

// One record after a 12-byte header whose question names "example.org" (at offset 12), so record
// data can point back to it.
struct Reply {
  // The whole reply as written byte by byte, header first, so offsets inside it match the offsets
  // the decoder sees.
  Bytes bytes;
  // Offset of the record's owner name, where AddRecord starts reading; every byte before it is
  // header and question.
  size_t recordStart;
};

// Builds a one-question, one-answer reply: 12-byte header with Id 1 and flags 0x8180, the
// question, then one record whose owner is a pointer to offset 12. "example.org" takes 13 bytes as
// stored plus 4 for TYPE and CLASS, so the record starts at 29 and its owner name decodes to
// "example.org".
Reply WithRecord(int type, const std::string& rdata, uint32_t ttl = 3600) {
  Reply reply;
  // The question asks for the same TYPE as the record, so the message reads as a plain answer to
  // its own question.
  reply.bytes.Header(1, 0x8180, 1, 1).Question("example.org", type);
  reply.recordStart = reply.bytes.Size();
  // Two pointer bytes, then TYPE, CLASS, TTL and RDLENGTH (10 bytes), then the record data itself.
  reply.bytes.Pointer(12).Fields(type, rdata, ttl);
  return reply;
}

// Decodes the reply's one record into result and checks that the read ended exactly at the
// message's end and that the record's class is exactly Record, not a subclass. The returned
// reference points into result, so the caller must keep result alive while using it.
template <typename Record>
const Record& DecodeAs(TQueryResult& result, const Reply& reply) {
  size_t position = reply.recordStart;
  // AddRecord moves position past everything it read, which is what the next check compares with
  // the message size.
  TResultRecord& record = result.AddRecord(reply.bytes.Str(), position);
  EXPECT_EQ(position, reply.bytes.Size());
  // dynamic_cast would also accept a subclass (a TPTRRecord as a TNAMERecord); the typeid check
  // below is what demands the exact class.
  auto* typed = dynamic_cast<Record*>(&record);
  EXPECT_NE(typed, nullptr) << typeid(record).name();
  EXPECT_EQ(typeid(record), typeid(Record));
  return *typed;
}

TEST(DnsRecords, CommonFields) {
  TQueryResult result;
  // The TTL 0x01020304 has four different bytes, so reading them in the wrong order would show
  // here.
  const TARecord& a = DecodeAs<TARecord>(result, WithRecord(1, std::string("\xC6\x12\x00\x05", 4), 0x01020304));
  EXPECT_EQ(a.RecordType, TQueryRecordTypes::qtA);
  EXPECT_EQ(a.TypeCode, 1);
  EXPECT_EQ(a.RecordClass, 1);
  EXPECT_EQ(a.OwnerName, "example.org");
  EXPECT_EQ(a.TimeToLive, 0x01020304u);
  EXPECT_EQ(a.RecordData, std::string("\xC6\x12\x00\x05", 4));
  EXPECT_EQ(a.RecordDataLength, 4);
  EXPECT_EQ(a.Address, "198.18.0.5");
}

TEST(DnsRecords, ARecordAddressNeedsFourBytes) {
  struct Case {
    std::string rdata;
    std::string address;
  };
  // An address is formed only from four or more bytes; with fewer it stays empty, and a fifth byte
  // is ignored.
  const Case cases[] = {
      {"", ""}, {"\x01", ""}, {"\x01\x02\x03", ""}, {"\xFF\xFF\xFF\xFF", "255.255.255.255"},
      {std::string("\x0A\x00\x00\x01\x99", 5), "10.0.0.1"},
  };
  for (const Case& c : cases) {
    TQueryResult result;
    EXPECT_EQ(DecodeAs<TARecord>(result, WithRecord(1, c.rdata)).Address, c.address) << Hex(c.rdata);
  }
}

TEST(DnsRecords, AaaaRecordAddressNeedsExactlySixteenBytes) {
  struct Case {
    std::string rdata;
    std::string address;
  };
  const std::string v6("\x20\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a", 16);
  // Only exactly 16 bytes give an address: 15 or 17 leave it empty. All zeros print as "::", and
  // an IPv4-mapped address prints with its last four bytes dotted.
  const Case cases[] = {
      {"", ""},
      {v6.substr(0, 15), ""},
      {v6 + "x", ""},
      {v6, "2001:2::a"},
      {std::string(16, '\0'), "::"},
      {std::string(10, '\0') + std::string("\xFF\xFF\xC6\x12\x00\x01", 6), "::ffff:198.18.0.1"},
  };
  for (const Case& c : cases) {
    TQueryResult result;
    const TAAAARecord& record = DecodeAs<TAAAARecord>(result, WithRecord(28, c.rdata));
    EXPECT_EQ(record.Address, c.address) << Hex(c.rdata);
    EXPECT_EQ(record.RecordData, c.rdata);
    EXPECT_EQ(record.RecordType, TQueryRecordTypes::l);  // code 28, the member without a name
    // Assigning an AAAA record to a TARecord carries the text address across as well.
    TARecord copy;
    copy.Assign(record);
    EXPECT_EQ(copy.Address, c.address);
  }
}

TEST(DnsRecords, NameRecordsDecodeTheirTarget) {
  struct Case {
    int type;
    TQueryRecordTypes recordType;
  };
  // The three name-record codes, each decoded to a different class but all with a TargetName.
  const Case cases[] = {{2, TQueryRecordTypes::qtNS}, {5, TQueryRecordTypes::qtName}, {12, TQueryRecordTypes::qtPTR}};
  for (const Case& c : cases) {
    TQueryResult result;
    // The target points back into the question.
    Reply reply = WithRecord(c.type, Bytes().Labels("host").Pointer(12));
    size_t position = reply.recordStart;
    TResultRecord& record = result.AddRecord(reply.bytes.Str(), position);
    // Checked through the shared base because the exact class differs per code; the exact classes
    // are checked just below.
    ASSERT_NE(dynamic_cast<TNAMERecord*>(&record), nullptr);
    EXPECT_EQ(static_cast<TNAMERecord&>(record).TargetName, "host.example.org");
    EXPECT_EQ(record.RecordType, c.recordType);
  }
  // Code 2 gives TNSRecord, 5 gives TNAMERecord itself, and 12 gives TPTRRecord.
  TQueryResult result;
  DecodeAs<TNSRecord>(result, WithRecord(2, Bytes().Name("ns")));
  DecodeAs<TNAMERecord>(result, WithRecord(5, Bytes().Name("cname")));
  EXPECT_EQ(DecodeAs<TPTRRecord>(result, WithRecord(12, Bytes().Name("ptr.example"))).TargetName, "ptr.example");
}

TEST(DnsRecords, SoaNamesThenFiveNumbersInWireOrder) {
  // Two names, the second ending in a pointer into the question, then five 32-bit numbers in the
  // order Serial, Refresh, Retry, Expire, Minimum.
  std::string rdata = Bytes().Name("ns1.example.org").Labels("hostmaster").Pointer(12)
                          .U32(2026121201).U32(7200).U32(900).U32(1209600).U32(300);
  TQueryResult result;
  const TSOARecord& soa = DecodeAs<TSOARecord>(result, WithRecord(6, rdata));
  EXPECT_EQ(soa.PrimaryServer, "ns1.example.org");
  EXPECT_EQ(soa.ResponsibleMailbox, "hostmaster.example.org");
  EXPECT_EQ(soa.Serial, 2026121201u);
  EXPECT_EQ(soa.Refresh, 7200u);
  EXPECT_EQ(soa.Retry, 900u);
  EXPECT_EQ(soa.Expire, 1209600u);
  EXPECT_EQ(soa.Minimum, 300u);
}

TEST(DnsRecords, ShortSoaFillsOnlyTheWholeNumbers) {
  // After the two names there are two whole numbers and two stray bytes, so Retry, Expire and
  // Minimum stay zero.
  std::string rdata = Bytes().Name("a").Name("b").U32(7).U32(8).U16(0xFFFF);
  TQueryResult result;
  const TSOARecord& soa = DecodeAs<TSOARecord>(result, WithRecord(6, rdata));
  EXPECT_EQ(soa.Serial, 7u);
  EXPECT_EQ(soa.Refresh, 8u);
  EXPECT_EQ(soa.Retry, 0u);
  EXPECT_EQ(soa.Expire, 0u);
  EXPECT_EQ(soa.Minimum, 0u);
}

TEST(DnsRecords, WksAddressProtocolAndBitMap) {
  TQueryResult result;
  // Four address bytes, one protocol byte, then every remaining byte is the bit map.
  const TWKSRecord& wks = DecodeAs<TWKSRecord>(result, WithRecord(11, std::string("\xC6\x12\x00\x01\x06\x00\x01\x40", 8)));
  EXPECT_EQ(wks.Address, "198.18.0.1");
  EXPECT_EQ(wks.ProtocolNumber, 6);
  EXPECT_EQ(wks.BitMap, std::string("\x00\x01\x40", 3));
  struct Case {
    std::string rdata;
    std::string address;
    int protocol;
  };
  // Under four bytes leaves the address empty and under five leaves the protocol 0; none of these
  // has bit-map bytes.
  const Case shortCases[] = {{"\x01\x02", "", 0}, {"\x01\x02\x03\x04", "1.2.3.4", 0}, {"\x01\x02\x03\x04\x11", "1.2.3.4", 17}};
  for (const Case& c : shortCases) {
    TQueryResult r;
    const TWKSRecord& w = DecodeAs<TWKSRecord>(r, WithRecord(11, c.rdata));
    EXPECT_EQ(w.Address, c.address);
    EXPECT_EQ(w.ProtocolNumber, c.protocol);
    EXPECT_EQ(w.BitMap, "");
  }
}

TEST(DnsRecords, TxtStringsStopAtTheFirstEmptyOne) {
  struct Case {
    std::string rdata;
    std::vector<std::string> strings;
  };
  // A zero length ends the list, so "three" after it is never read; empty data gives no strings at
  // all.
  const Case cases[] = {
      {Bytes().U8(3).Raw("one").U8(3).Raw("two"), {"one", "two"}},
      {Bytes().U8(3).Raw("one").U8(0).U8(5).Raw("three"), {"one"}},
      {Bytes().U8(200).Raw(std::string(200, 't')), {std::string(200, 't')}},
      {Bytes().U8(0), {}},
      {"", {}},
      {Bytes().U8(9).Raw("abc"), {"abc"}},  // the last string is clipped at the end of the data
  };
  for (const Case& c : cases) {
    TQueryResult result;
    EXPECT_EQ(DecodeAs<TTextRecord>(result, WithRecord(16, c.rdata)).Strings, c.strings) << Hex(c.rdata);
  }
}

TEST(DnsRecords, TxtDoesNotReadTheNextRecord) {
  // The record's data is cut where it ends, so the following record's bytes are not strings.
  Reply reply = WithRecord(16, Bytes().U8(2).Raw("hi"));
  // A second TXT record right after the first, also owned through the question's pointer; both are
  // read with one position that moves on after each.
  reply.bytes.Pointer(12).Fields(16, Bytes().U8(4).Raw("next"));
  TQueryResult result;
  size_t position = reply.recordStart;
  result.AddRecord(reply.bytes.Str(), position);
  result.AddRecord(reply.bytes.Str(), position);
  EXPECT_EQ(static_cast<const TTextRecord&>(result[0]).Strings, std::vector<std::string>{"hi"});
  EXPECT_EQ(static_cast<const TTextRecord&>(result[1]).Strings, std::vector<std::string>{"next"});
}

TEST(DnsRecords, StrictTxtStringsTakeExactlyTheData) {
  struct Case {
    std::string rdata;
    std::vector<std::string> strings;
  };
  // Unlike Strings, the strict reading keeps empty strings and takes every byte of the data as it
  // is.
  const Case cases[] = {
      {Bytes().U8(3).Raw("one").U8(3).Raw("two"), {"one", "two"}},
      {Bytes().U8(3).Raw("one").U8(0).U8(5).Raw("three"), {"one", "", "three"}},  // empty strings kept
      {Bytes().U8(0), {""}},
      {Bytes().U8(255).Raw(std::string(255, '\xFF')), {std::string(255, '\xFF')}},
      {Bytes().U8(4).Raw(std::string("a\0\n|", 4)), {std::string("a\0\n|", 4)}},  // bytes as they came
  };
  for (const Case& c : cases) {
    TQueryResult result;
    EXPECT_EQ(StrictTextStrings(DecodeAs<TTextRecord>(result, WithRecord(16, c.rdata))), c.strings) << Hex(c.rdata);
  }
}

TEST(DnsRecords, StrictTxtStringsRefuseHostileLengths) {
  // Each of these makes StrictTextStrings throw: no data, a length reaching past the data (9 with
  // 3 bytes, 255 with 254), or a length byte with none of its bytes after it.
  const std::string cases[] = {
      "",                                    // no string at all
      Bytes().U8(9).Raw("abc"),              // a length past the data
      Bytes().U8(3).Raw("one").U8(1),        // a last length byte with nothing after it
      Bytes().U8(255).Raw(std::string(254, 'x')),
  };
  for (const std::string& rdata : cases) {
    TQueryResult result;
    const TTextRecord& record = DecodeAs<TTextRecord>(result, WithRecord(16, rdata));
    EXPECT_THROW(StrictTextStrings(record), EIdDnsResolverError) << Hex(rdata);
  }
}

TEST(DnsRecords, HinfoKeepsBothStringsAndCpuAndOs) {
  TQueryResult result;
  // The two character strings, in order CPU then OS, also kept together in Strings.
  const THINFORecord& hinfo =
      DecodeAs<THINFORecord>(result, WithRecord(13, Bytes().U8(6).Raw("x86-64").U8(5).Raw("Linux")));
  EXPECT_EQ(hinfo.Cpu, "x86-64");
  EXPECT_EQ(hinfo.Os, "Linux");
  EXPECT_EQ(hinfo.Strings, (std::vector<std::string>{"x86-64", "Linux"}));
}

TEST(DnsRecords, MinfoTwoMailboxes) {
  TQueryResult result;
  const TMINFORecord& minfo =
      DecodeAs<TMINFORecord>(result, WithRecord(14, Bytes().Labels("admin").Pointer(12).Name("errors.example.net")));
  EXPECT_EQ(minfo.ResponsibleMailbox, "admin.example.org");
  EXPECT_EQ(minfo.ErrorMailbox, "errors.example.net");
}

TEST(DnsRecords, MxPreferenceAndExchange) {
  TQueryResult result;
  // A 16-bit preference, then the exchange name, here compressed through the question.
  const TMXRecord& mx = DecodeAs<TMXRecord>(result, WithRecord(15, Bytes().U16(10).Labels("mail").Pointer(12)));
  EXPECT_EQ(mx.Preference, 10);
  EXPECT_EQ(mx.Exchange, "mail.example.org");
  // Too short for a preference, or nothing after it: the exchange starts past the record's end,
  // which fails like a name record without data.
  const char* const kSize2 = "Invalid Packet Size 2 (IdDNSResolverLoc, line 380)";
  for (const std::string& rdata : {std::string(), std::string("\x01"), std::string("\x00\x05", 2)}) {
    TQueryResult shortResult;
    Reply reply = WithRecord(15, rdata);
    size_t position = reply.recordStart;
    try {
      shortResult.AddRecord(reply.bytes.Str(), position);
      ADD_FAILURE() << "decoded a short MX " << Hex(rdata);
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), kSize2) << Hex(rdata);
    }
    // The record is already in the collection when its exchange name fails, so it stays there with
    // whatever preference was read: 5 from two bytes, 0 from fewer.
    ASSERT_EQ(shortResult.Count(), 1);
    EXPECT_EQ(static_cast<const TMXRecord&>(shortResult[0]).Preference, rdata.size() == 2 ? 5 : 0) << Hex(rdata);
  }
}

TEST(DnsRecords, LocRawValuesAndPrecisionNibbles) {
  // Version, then three precision bytes, then latitude, longitude and altitude as raw 32-bit
  // values. Each precision byte is a digit in the high nibble times ten to the power in the low
  // nibble: 0x12 is 1 × 10² = 100, 0x16 is 1 × 10⁶ and 0x13 is 1 × 10³.
  std::string rdata = Bytes().U8(0).U8(0x12).U8(0x16).U8(0x13).U32(0x8B3B5F40).U32(0x7FFFFFFF).U32(10000000);
  TQueryResult result;
  const TLOCRecord& loc = DecodeAs<TLOCRecord>(result, WithRecord(29, rdata));
  EXPECT_EQ(loc.Version, 0);
  EXPECT_EQ(loc.Size, 100);
  EXPECT_EQ(loc.HorizontalPrecision, 1000000);
  EXPECT_EQ(loc.VerticalPrecision, 1000);
  EXPECT_EQ(loc.Latitude, 0x8B3B5F40u);
  EXPECT_EQ(loc.Longitude, 0x7FFFFFFFu);
  EXPECT_EQ(loc.Altitude, 10000000u);
  EXPECT_EQ(loc.RecordType, TQueryRecordTypes::qtLOC);
}

TEST(DnsRecords, LocNibblesAboveNineAndShortData) {
  TQueryResult result;
  // Nibbles above nine are used as they are: 0x99 is 9 × 10⁹ and 0xFF is 15 × 10¹⁵, which needs
  // 64-bit fields; 0x0F is 0 × 10¹⁵ = 0. No position bytes follow, so latitude stays zero.
  const TLOCRecord& big = DecodeAs<TLOCRecord>(result, WithRecord(29, Bytes().U8(1).U8(0x99).U8(0xFF).U8(0x0F)));
  EXPECT_EQ(big.Version, 1);
  EXPECT_EQ(big.Size, 9000000000LL);
  EXPECT_EQ(big.HorizontalPrecision, 15000000000000000LL);
  EXPECT_EQ(big.VerticalPrecision, 0);
  EXPECT_EQ(big.Latitude, 0u);
  // Latitude has its four bytes, but longitude has only two, so it and the altitude stay zero.
  const TLOCRecord& shortLoc = DecodeAs<TLOCRecord>(result, WithRecord(29, Bytes().U8(0).U8(0x12).U16(0).U32(0x00050001).U16(7)));
  EXPECT_EQ(shortLoc.Size, 100);
  EXPECT_EQ(shortLoc.HorizontalPrecision, 0);
  EXPECT_EQ(shortLoc.Latitude, 0x00050001u);
  EXPECT_EQ(shortLoc.Longitude, 0u);  // only two of its four bytes
}

TEST(DnsRecords, OtherCodesArePlainRecordsWithTheirDataKept) {
  struct Case {
    int type;
    TQueryRecordTypes recordType;
  };
  const Case cases[] = {
      {27, TQueryRecordTypes::k},      {3, TQueryRecordTypes::qtMD},    {10, TQueryRecordTypes::qtNull},
      {17, TQueryRecordTypes::a},      {0, TQueryRecordTypes::qtSTAR},  {30, TQueryRecordTypes::qtSTAR},
      {99, TQueryRecordTypes::qtSTAR}, {257, TQueryRecordTypes::qtSTAR}, {255, TQueryRecordTypes::qtSTAR},
      // Codes above 128 do not stand in for the code 128 below them (A, PTR, LOC).
      {129, TQueryRecordTypes::qtSTAR}, {140, TQueryRecordTypes::qtSTAR}, {157, TQueryRecordTypes::qtSTAR},
  };
  // Sixteen bytes, so RecordDataLength can be checked as 16 for every code.
  std::string data = std::string("\x20\x01\x0d\xb8", 4) + std::string(12, '\x01');
  for (const Case& c : cases) {
    TQueryResult result;
    // Codes with no record class of their own decode to the base class, keeping TypeCode and the
    // raw data.
    const TResultRecord& record = DecodeAs<TResultRecord>(result, WithRecord(c.type, data));
    EXPECT_EQ(record.RecordType, c.recordType) << c.type;
    EXPECT_EQ(record.TypeCode, c.type);
    EXPECT_EQ(record.RecordData, data);
    EXPECT_EQ(record.RecordDataLength, 16);
  }
}

TEST(DnsRecords, DataLongerThanTheMessageIsClipped) {
  Reply reply;
  reply.bytes.Header(1, 0x8180, 0, 1);
  reply.recordStart = reply.bytes.Size();
  // Owner "x" takes 3 bytes; RDLENGTH says 50 but only 4 data bytes follow.
  reply.bytes.Name("x").U16(16).U16(1).U32(5).U16(50).U8(3).Raw("abc");
  TQueryResult result;
  size_t position = reply.recordStart;
  TResultRecord& record = result.AddRecord(reply.bytes.Str(), position);
  // The promised length is kept even though only 4 bytes exist, while RecordData holds just those
  // 4 and position moves the full 50 past the message's end.
  EXPECT_EQ(record.RecordDataLength, 50);
  EXPECT_EQ(record.RecordData, std::string("\3abc"));
  EXPECT_EQ(static_cast<TTextRecord&>(record).Strings, std::vector<std::string>{"abc"});
  EXPECT_EQ(position, reply.recordStart + 3 + 10 + 50);
  // Its one string is whole, but the record promised 50 bytes: strictly read, a truncated reply.
  try {
    // The strict reading compares the strings with the promised length, not with the bytes
    // present.
    StrictTextStrings(record);
    ADD_FAILURE() << "a cut-short TXT record was taken";
  } catch (const EIdDnsResolverError& error) {
    EXPECT_STREQ(error.what(), "Malformed TXT record");
  }
}

TEST(DnsRecords, NamesInsideDataCannotPointPastTheirRecord) {
  // A PTR whose target points at the next record's owner name: outside the cut message.
  Reply reply;
  reply.bytes.Header(1, 0x8180, 0, 2);
  reply.recordStart = reply.bytes.Size();
  // Root owner (1 byte), 10 bytes of fixed fields and 2 pointer bytes: the offset where the next
  // record's owner "later" begins.
  size_t next = reply.recordStart + 1 + 10 + 2;
  reply.bytes.U8(0).Fields(12, Bytes().Pointer(static_cast<int>(next)));
  reply.bytes.Name("later").Fields(1, "\1\2\3\4");
  TQueryResult result;
  size_t position = reply.recordStart;
  // Names inside record data are read from the message cut at the record's end, so this pointer's
  // target lies outside it.
  EXPECT_THROW(result.AddRecord(reply.bytes.Str(), position), EIdDnsResolverError);
}

TEST(DnsRecords, MissingFixedFieldsFailAndEarlierRecordsStay) {
  const char* kSize2 = "Invalid Packet Size 2 (IdDNSResolverLoc, line 380)";
  Reply reply = WithRecord(1, "\1\2\3\4");
  std::string complete = reply.bytes.Str();
  struct Case {
    std::string tail;
  };
  // Each tail stops short of a record's fixed fields after one complete A record.
  const Case cases[] = {
      {""},                                  // the record is not there at all
      {Bytes().Name("x")},                   // an owner name and nothing after it
      {Bytes().Name("x").U16(1).U16(1).U32(0)},  // no RDLENGTH
  };
  for (const Case& c : cases) {
    std::string message = complete + c.tail;
    TQueryResult result;
    size_t position = reply.recordStart;
    // The complete record decodes and leaves position at the start of the tail.
    result.AddRecord(message, position);
    try {
      result.AddRecord(message, position);
      ADD_FAILURE() << "decoded a record from " << Hex(c.tail);
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), kSize2);
    }
    // Unlike the short MX, a failure in the fixed fields leaves no new record in the collection.
    ASSERT_EQ(result.Count(), 1);
    EXPECT_EQ(static_cast<const TARecord&>(result[0]).Address, "1.2.3.4");
  }
}

TEST(DnsRecords, AssignCopiesOwnFieldsOnlyFromTheirKind) {
  TQueryResult result;
  const TARecord& a = DecodeAs<TARecord>(result, WithRecord(1, "\1\2\3\4", 77));
  TARecord copyA;
  copyA.Assign(a);
  EXPECT_EQ(copyA.Address, "1.2.3.4");
  EXPECT_EQ(copyA.TimeToLive, 77u);
  EXPECT_EQ(copyA.OwnerName, "example.org");

  const TPTRRecord& ptr = DecodeAs<TPTRRecord>(result, WithRecord(12, Bytes().Name("host")));
  TNSRecord ns;
  // Name records share TargetName, so a PTR source fills an NS copy, and RecordType comes from the
  // source.
  ns.Assign(ptr);  // any name record gives its target
  EXPECT_EQ(ns.TargetName, "host");
  EXPECT_EQ(ns.RecordType, TQueryRecordTypes::qtPTR);

  const TMXRecord& mx = DecodeAs<TMXRecord>(result, WithRecord(15, Bytes().U16(5).Name("mx")));
  TMXRecord copyMx;
  copyMx.Assign(mx);
  EXPECT_EQ(copyMx.Preference, 5);
  EXPECT_EQ(copyMx.Exchange, "mx");

  // Other sources fall back to the common fields.
  TMXRecord fromA;
  // A source of another kind gives only the common fields, so the exchange stays empty while
  // RecordData is copied.
  fromA.Assign(a);
  EXPECT_EQ(fromA.Exchange, "");
  EXPECT_EQ(fromA.RecordData, "\1\2\3\4");
  const TSOARecord& soa = DecodeAs<TSOARecord>(result, WithRecord(6, Bytes().Name("p").Name("m").U32(9)));
  TSOARecord copySoa;
  // Only common fields such as RecordType show up in the copy; PrimaryServer stays empty.
  copySoa.Assign(soa);
  EXPECT_EQ(copySoa.PrimaryServer, "");
  EXPECT_EQ(copySoa.RecordType, TQueryRecordTypes::qtSOA);
}

TEST(DnsRecords, CollectionKeepsOrderAndClears) {
  Reply reply;
  reply.bytes.Header(1, 0x8180, 0, 3);
  reply.recordStart = reply.bytes.Size();
  // Three records in a row with written-out owners: CNAME, PTR and SOA, read with one moving
  // position.
  reply.bytes.Name("a").Fields(5, Bytes().Name("b"));
  reply.bytes.Name("b").Fields(12, Bytes().Name("c"));
  reply.bytes.Name("z").Fields(6, Bytes().Name("p").Name("m").U32(1).U32(2).U32(3).U32(4).U32(5));
  TQueryResult result;
  size_t position = reply.recordStart;
  for (int i = 0; i < 3; ++i) result.AddRecord(reply.bytes.Str(), position);
  ASSERT_EQ(result.Count(), 3);
  EXPECT_EQ(ClassOf(result[0]), typeid(TNAMERecord));
  EXPECT_EQ(ClassOf(result[1]), typeid(TPTRRecord));
  // Items(i) and result[i] reach the same records, kept in the order they were added.
  EXPECT_EQ(ClassOf(result.Items(2)), typeid(TSOARecord));
  EXPECT_EQ(position, reply.bytes.Size());
  result.Clear();
  EXPECT_EQ(result.Count(), 0);
}

}  // namespace
