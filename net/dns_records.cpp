#include "net/dns_records.h"

#include <arpa/inet.h>

#include <cstdio>

namespace {

std::string DottedAddress(std::string_view four) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<uint8_t>(four[0]), static_cast<uint8_t>(four[1]),
                static_cast<uint8_t>(four[2]), static_cast<uint8_t>(four[3]));
  return text;
}

// The fixed fields of record data are read only when they are wholly there; a short record
// leaves the rest at zero rather than reading outside the message.
void ReadLongWord(const TByteReader& message, size_t position, uint32_t& field) {
  if (message.Has(position, 4)) field = message.LongWord(position);
}

// A LOC size or precision byte: mantissa in the high nibble, power of ten in the low one. Nibbles
// above 9 are outside RFC 1876 but are computed all the same; 64 bits hold 15 x 10^15.
void ReadLocPrecision(const TByteReader& message, size_t position, int64_t& field) {
  if (!message.Has(position, 1)) return;
  uint8_t value = message.Byte(position);
  int64_t result = value >> 4;
  for (int exponent = value & 0x0F; exponent > 0; --exponent) result *= 10;
  field = result;
}

template <typename Record>
std::unique_ptr<TResultRecord> Make() {
  return std::make_unique<Record>();
}

// The record-class table: which class decodes which TYPE code. Every other code, TYPE 0 and codes
// above 29 included, is a plain TResultRecord with its data left in RecordData.
struct RecordClassEntry {
  uint16_t code;
  std::unique_ptr<TResultRecord> (*create)();
};

constexpr RecordClassEntry kRecordClasses[] = {
    {1, Make<TARecord>},      {2, Make<TNSRecord>},      {5, Make<TNAMERecord>},   {6, Make<TSOARecord>},
    {11, Make<TWKSRecord>},   {12, Make<TPTRRecord>},    {13, Make<THINFORecord>}, {14, Make<TMINFORecord>},
    {15, Make<TMXRecord>},    {16, Make<TTextRecord>},   {28, Make<TAAAARecord>},  {29, Make<TLOCRecord>},
};

}  // namespace

std::unique_ptr<TResultRecord> CreateRecordOfType(uint16_t code) {
  for (const RecordClassEntry& entry : kRecordClasses)
    if (entry.code == code) return entry.create();
  return std::make_unique<TResultRecord>();
}

// ---- common fields -------------------------------------------------------------------------------
void TResultRecord::Parse(const TByteReader&, size_t) {}

void TResultRecord::Assign(const TResultRecord& source) {
  if (&source == this) return;
  RecordType = source.RecordType;
  RecordClass = source.RecordClass;
  OwnerName = source.OwnerName;
  TimeToLive = source.TimeToLive;
  RecordData = source.RecordData;
  RecordDataLength = source.RecordDataLength;
  TypeCode = source.TypeCode;
}

// ---- per class ----------------------------------------------------------------------------------
void TRDATARecord::Assign(const TResultRecord& source) {
  TResultRecord::Assign(source);
  if (auto* a = dynamic_cast<const TRDATARecord*>(&source)) Address = a->Address;
}

void TARecord::Parse(const TByteReader&, size_t) {
  // Fewer than four data bytes: no whole address, so none at all.
  if (RecordData.size() >= 4) Address = DottedAddress(RecordData);
}

void TAAAARecord::Parse(const TByteReader&, size_t) {
  // Anything but sixteen data bytes is no address.
  if (RecordData.size() != 16) return;
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, RecordData.data(), text, sizeof text);
  Address = text;
}

void TNAMERecord::Parse(const TByteReader& message, size_t position) {
  TargetName = DecodeDomainName(message, position);
}

void TNAMERecord::Assign(const TResultRecord& source) {
  TResultRecord::Assign(source);
  if (auto* name = dynamic_cast<const TNAMERecord*>(&source)) TargetName = name->TargetName;
}

void TSOARecord::Parse(const TByteReader& message, size_t position) {
  PrimaryServer = DecodeDomainName(message, position);
  ResponsibleMailbox = DecodeDomainName(message, position);
  ReadLongWord(message, position, Serial);
  ReadLongWord(message, position + 4, Refresh);
  ReadLongWord(message, position + 8, Retry);
  ReadLongWord(message, position + 12, Expire);
  ReadLongWord(message, position + 16, Minimum);
}

void TWKSRecord::Parse(const TByteReader&, size_t) {
  if (RecordData.size() >= 4) Address = DottedAddress(RecordData);
  if (RecordData.size() >= 5) {
    ProtocolNumber = static_cast<uint8_t>(RecordData[4]);
    BitMap = RecordData.substr(5);
  }
}

void TTextRecord::Parse(const TByteReader& message, size_t position) {
  Strings.clear();
  // Each round moves on by at least two bytes, and the message ends after this record's data.
  for (;;) {
    std::string text = ReadCharacterString(message, position);
    if (text.empty()) break;
    Strings.push_back(std::move(text));
  }
}

std::vector<std::string> StrictTextStrings(const TResultRecord& record) {
  const std::string& data = record.RecordData;
  // No string at all is no TXT record either (RFC 1035 asks for one or more).
  if (data.empty() || data.size() != static_cast<size_t>(record.RecordDataLength)) throw EIdDnsResolverError("Malformed TXT record");
  std::vector<std::string> strings;
  size_t position = 0;
  // Each round consumes at least its length byte, so at most data.size() rounds.
  while (position < data.size()) {
    const size_t length = static_cast<uint8_t>(data[position]);
    if (length > data.size() - position - 1) throw EIdDnsResolverError("Malformed TXT record");
    strings.push_back(data.substr(position + 1, length));
    position += 1 + length;
  }
  return strings;
}

void THINFORecord::Parse(const TByteReader& message, size_t position) {
  TTextRecord::Parse(message, position);
  Cpu = ReadCharacterString(message, position);
  Os = ReadCharacterString(message, position);
}

void TMINFORecord::Parse(const TByteReader& message, size_t position) {
  ResponsibleMailbox = DecodeDomainName(message, position);
  ErrorMailbox = DecodeDomainName(message, position);
}

void TMXRecord::Parse(const TByteReader& message, size_t position) {
  if (message.Has(position, 2)) Preference = message.Word(position);
  // The exchange is read after the preference's two bytes even when they are not all there: a
  // name that starts past the record's end fails as it does in every other record.
  position += 2;
  Exchange = DecodeDomainName(message, position);
}

void TMXRecord::Assign(const TResultRecord& source) {
  TResultRecord::Assign(source);
  if (auto* mx = dynamic_cast<const TMXRecord*>(&source)) {
    Exchange = mx->Exchange;
    Preference = mx->Preference;
  }
}

void TLOCRecord::Parse(const TByteReader& message, size_t position) {
  if (message.Has(position, 1)) Version = message.Byte(position);
  ReadLocPrecision(message, position + 1, Size);
  ReadLocPrecision(message, position + 2, HorizontalPrecision);
  ReadLocPrecision(message, position + 3, VerticalPrecision);
  ReadLongWord(message, position + 4, Latitude);
  ReadLongWord(message, position + 8, Longitude);
  ReadLongWord(message, position + 12, Altitude);
}

// ---- the collection -------------------------------------------------------------------------------
TResultRecord& TQueryResult::AddRecord(const TByteReader& message, size_t& position) {
  size_t p = position;
  std::string owner = DecodeDomainName(message, p);
  // TYPE, CLASS, TTL and RDLENGTH must all be there: a record the counts promise but the message
  // does not hold.
  if (!message.Has(p, 10)) RaiseInvalidPacketSize2();
  uint16_t type = message.Word(p);
  uint16_t recordClass = message.Word(p + 2);
  uint32_t ttl = message.LongWord(p + 4);
  uint16_t dataLength = message.Word(p + 8);
  size_t dataStart = p + 10;

  items_.push_back(CreateRecordOfType(type));
  TResultRecord& record = *items_.back();
  record.RecordType = RecordTypeOfCode(type);
  record.TypeCode = type;
  record.RecordClass = recordClass;
  record.OwnerName = std::move(owner);
  record.TimeToLive = ttl;
  record.RecordData = std::string(message.Clipped(dataStart, dataLength));
  record.RecordDataLength = dataLength;

  // Names inside the data may point anywhere earlier in the reply, but not past this record.
  record.Parse(message.Prefix(dataStart + dataLength), dataStart);
  position = dataStart + dataLength;
  return record;
}

TResultRecord& TQueryResult::AddRecord(std::string_view message, size_t& position) {
  return AddRecord(TByteReader(message), position);
}
