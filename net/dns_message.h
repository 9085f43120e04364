#pragma once
// The DNS wire format as this system builds and reads it: the header, the record-type tables, the
// query name encodings and the decoding of (possibly compressed) names and character strings.
// Messages are 8-bit byte strings; all integers on the wire are big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "net/byte_reader.h"
#include "net/exceptions.h"

// Raised by the resolver and the name decoder, with the fixed texts below. (The decoder also raises
// EAssertionFailed, of net/exceptions.h, which callers that catch only this class let pass.)
class EIdDnsResolverError : public EIdException {
  using EIdException::EIdException;
};

// "Invalid Packet Size 3": a label (or a pointer) that runs past the end of the message.
[[noreturn]] void RaiseInvalidPacketSize3();
// "Invalid Packet Size 2 (IdDNSResolverLoc, line 380)": a name or record that starts at the last
// byte of the message or beyond it.
[[noreturn]] void RaiseInvalidPacketSize2();

// ---- byte order -------------------------------------------------------------------------------
std::string WordToBytes(uint16_t value);
uint16_t BytesToWord(uint8_t high, uint8_t low);
uint32_t BytesToLongWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// ---- record types -----------------------------------------------------------------------------
// The 30 members in wire order; `a` .. `l` stand for the codes 17 to 28 that have no name of
// their own here. Scoped, because one-letter names must not leak into every including file.
enum class TQueryRecordTypes : uint8_t {
  qtA, qtNS, qtMD, qtMF, qtName, qtSOA, qtMB, qtMG, qtMR, qtNull, qtWKS, qtPTR, qtHINFO, qtMINFO, qtMX,
  qtTXT, a, b, c, d, e, f, g, h, i, j, k, l, qtLOC, qtSTAR
};
inline constexpr int kQueryRecordTypeCount = 30;

// Wire TYPE code of each member, by ordinal: 1..29, and 255 for qtSTAR.
extern const std::array<uint16_t, kQueryRecordTypeCount> QueryTypeCodes;

// Wire TYPE code n from 1 to 30 -> the member of ordinal n - 1 (30 gives qtSTAR). Codes outside
// that range (0, 31 and above) also give qtSTAR: the member that claims no record type of its own.
TQueryRecordTypes RecordTypeOfCode(uint16_t code);

// The member's name as written in code ("qtPTR", "a"...).
const char* QueryRecordTypeName(TQueryRecordTypes type);

// A set of members; bit n stands for the member of ordinal n (qtPTR is bit 11, value 2048).
class TQueryType {
public:
  constexpr TQueryType() = default;
  constexpr TQueryType(std::initializer_list<TQueryRecordTypes> members) {
    for (TQueryRecordTypes member : members) Include(member);
  }
  static constexpr TQueryType FromBits(uint32_t bits) {
    TQueryType set;
    set.bits_ = bits & kAllBits;
    return set;
  }

  constexpr void Include(TQueryRecordTypes member) { bits_ |= Bit(member); }
  constexpr void Exclude(TQueryRecordTypes member) { bits_ &= ~Bit(member); }
  constexpr bool Contains(TQueryRecordTypes member) const { return (bits_ & Bit(member)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr int Count() const {
    int count = 0;
    for (uint32_t rest = bits_; rest != 0; rest &= rest - 1) ++count;
    return count;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool operator==(const TQueryType&) const = default;

private:
  static constexpr uint32_t kAllBits = (1u << kQueryRecordTypeCount) - 1;
  static constexpr uint32_t Bit(TQueryRecordTypes member) { return 1u << static_cast<unsigned>(member); }
  uint32_t bits_ = 0;
};

// ---- header -------------------------------------------------------------------------------------
inline constexpr uint16_t kFlagRecursionDesired = 0x0100;

class TDNSHeader {
public:
  // Re-seeds the process-wide generator and draws Id from 0 to 65534, once for the header's life.
  TDNSHeader();

  uint16_t Id = 0;
  uint16_t Flags = 0;
  uint16_t QuestionCount = 0;
  uint16_t AnswerCount = 0;
  uint16_t AuthorityCount = 0;
  uint16_t AdditionalCount = 0;

  uint16_t RCODE() const { return Flags & 0x000F; }
};

// ---- names ----------------------------------------------------------------------------------------
// Length-prefixed labels of a dotted text, without the closing zero byte. Names are not checked:
// an empty label becomes a zero byte and a label longer than 255 bytes keeps its length mod 256.
std::string EncodeDomainName(std::string_view text);
// The labels in reverse order followed by "in-addr" and "arpa", without the closing zero byte. An
// IPv6 address instead gives its 32 nibbles, the last first, followed by "ip6" and "arpa".
std::string EncodeReverseName(std::string_view text);

// The longest name DNS allows, counted as stored without compression: length bytes, labels and
// the closing zero byte.
inline constexpr size_t kMaxDomainNameLength = 255;

// Decodes the name stored at `position` and moves `position` past it as stored there (after the
// first pointer when the name is compressed). The text is the name's presentation form, as dig
// prints it: a dot inside a label, a backslash and the other bytes zone files reserve read \X, and
// every byte that is not printable ASCII reads \DDD, so a name from the wire is always printable
// text that cannot forge a line, a field or a label. A name longer than kMaxDomainNameLength fails
// with "Invalid Packet Size 3", as any other malformed name.
std::string DecodeDomainName(const TByteReader& message, size_t& position);
std::string DecodeDomainName(std::string_view message, size_t& position);

// A length-prefixed string at `position`; empty (position unchanged) when fewer than two bytes
// remain, clipped when the message ends inside it.
std::string ReadCharacterString(const TByteReader& message, size_t& position);
std::string ReadCharacterString(std::string_view message, size_t& position);
