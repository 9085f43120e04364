#pragma once
// Decoded resource records: one class per record type the system understands, chosen by the
// record-class table in dns_records.cpp, and the ordered collection that holds a reply's records.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_reader.h"
#include "net/dns_message.h"

// A record of any type. Types without a class of their own keep only these fields; their data
// stays in RecordData.
class TResultRecord {
public:
  TResultRecord() = default;
  virtual ~TResultRecord() = default;
  // Records are collection items: copied only through Assign, never by value.
  TResultRecord(const TResultRecord&) = delete;
  TResultRecord& operator=(const TResultRecord&) = delete;

  // Fills the subclass's own fields from the data at `position` of `message`, which ends right
  // after this record's data. Reads only what is wholly there; the base version does nothing.
  virtual void Parse(const TByteReader& message, size_t position);

  // The collection item's assignment: the common fields always; subclasses that override it also
  // copy their own fields from a source of their kind.
  virtual void Assign(const TResultRecord& source);

  TQueryRecordTypes RecordType = TQueryRecordTypes::qtSTAR;
  uint16_t RecordClass = 0;
  std::string OwnerName;
  uint32_t TimeToLive = 0;
  std::string RecordData;
  int RecordDataLength = 0;
  // The TYPE code exactly as read (RecordType cannot tell the codes it does not know apart).
  uint16_t TypeCode = 0;
};

class TRDATARecord : public TResultRecord {
public:
  void Assign(const TResultRecord& source) override;  // copies Address from an A or AAAA record
  std::string Address;
};

class TARecord : public TRDATARecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
};

// Address is the IPv6 address in its shortest form.
class TAAAARecord : public TRDATARecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
};

class TNAMERecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  void Assign(const TResultRecord& source) override;  // copies TargetName from any TNAMERecord
  std::string TargetName;
};

class TNSRecord : public TNAMERecord {};
class TPTRRecord : public TNAMERecord {};

class TSOARecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  uint32_t Serial = 0;
  uint32_t Minimum = 0;
  uint32_t Refresh = 0;
  uint32_t Retry = 0;
  std::string PrimaryServer;
  std::string ResponsibleMailbox;
  uint32_t Expire = 0;
};

class TWKSRecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  std::string Address;
  uint16_t ProtocolNumber = 0;
  std::string BitMap;
};

class TTextRecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  std::vector<std::string> Strings;
};

class THINFORecord : public TTextRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  std::string Cpu;
  std::string Os;
};

class TMINFORecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  std::string ResponsibleMailbox;
  std::string ErrorMailbox;
};

class TMXRecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  void Assign(const TResultRecord& source) override;  // copies Exchange and Preference from a TMXRecord
  std::string Exchange;
  uint16_t Preference = 0;
};

class TLOCRecord : public TResultRecord {
public:
  void Parse(const TByteReader& message, size_t position) override;
  // Raw wire values (latitude and longitude in thousandths of an arc second offset by 2^31,
  // altitude in centimetres above 100,000 m below the reference).
  uint32_t Longitude = 0;
  uint32_t Latitude = 0;
  uint32_t Altitude = 0;
  // Centimetres, mantissa x 10^exponent of the wire nibbles (up to 15 x 10^15: 64 bits).
  int64_t HorizontalPrecision = 0;
  int64_t VerticalPrecision = 0;
  int64_t Size = 0;
  uint8_t Version = 0;
};

// The character strings of a TXT record's data, read strictly: every length byte must be followed
// by that many bytes, the last string must end exactly where the data ends, and data the message
// cut short counts as malformed. Empty strings are kept (TTextRecord::Parse stops at the first
// one). Raises EIdDnsResolverError("Malformed TXT record") otherwise. The bytes are returned as
// they came: callers that show them decide what is printable.
std::vector<std::string> StrictTextStrings(const TResultRecord& record);

// A new, empty record of the class the record-class table gives for a wire TYPE code.
std::unique_ptr<TResultRecord> CreateRecordOfType(uint16_t code);

// The records of one reply, in the order they were decoded (answers, authority, additional).
class TQueryResult {
public:
  // Decodes the resource record at `position`, appends it and moves `position` past it. Records
  // already appended stay when a later one fails.
  TResultRecord& AddRecord(const TByteReader& message, size_t& position);
  TResultRecord& AddRecord(std::string_view message, size_t& position);

  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TResultRecord& operator[](int index) { return *items_.at(static_cast<size_t>(index)); }
  const TResultRecord& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
  TResultRecord& Items(int index) { return (*this)[index]; }
  const TResultRecord& Items(int index) const { return (*this)[index]; }

  std::string QueryName;
  uint16_t QueryClass = 0;
  uint16_t QueryType = 0;

private:
  std::vector<std::unique_ptr<TResultRecord>> items_;
};
