#include "net/dns_resolver.h"

#include <cstdio>

namespace {

std::string Format(const char* pattern, int value) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

const char* RcodeText(int rcode) {
  switch (rcode) {
    case 1: return "DNS Server Reports Query Format Error";
    case 2: return "DNS Server Reports Query Server Error";
    case 3: return "DNS Server Reports Query Name Error";
    case 4: return "DNS Server Reports Query Not Implemented Error";
    case 5: return "DNS Server Reports Query Refused Error";
    default: return "Server Returned Unknown Error";
  }
}

constexpr size_t kHeaderSize = 12;
// Filled with 29 (shorter than a header) or 30 (shorter than the query).
constexpr const char* kTooSmall = "Received Packet is too small. Less than 12 bytes %d";

}  // namespace

TIdDNSResolver::TIdDNSResolver() { Port = 53; }

void TIdDNSResolver::Resolve(const std::string& name) {
  CreateQuery(name);
  if (QueryMessage.empty()) throw EIdDnsResolverError(Format("Invalid Query Count %d", 0));
  SendDatagram(QueryMessage);
  std::string reply = ReceiveDatagram(kUseReceiveTimeout);
  if (reply.size() <= 4) throw EIdDnsResolverError("TimedOut");
  ParseReply(reply);
}

void TIdDNSResolver::CreateQuery(const std::string& name) {
  Header.Flags = 0;
  if (AllowRecursiveQueries) Header.Flags |= kFlagRecursionDesired;
  QueryMessage = WordToBytes(Header.Id) + WordToBytes(Header.Flags);

  Header.QuestionCount = static_cast<uint16_t>(QueryRecords.Count());
  if (Header.QuestionCount == 0) {
    QueryMessage.clear();
    return;
  }
  QueryMessage += WordToBytes(Header.QuestionCount);
  QueryMessage.append(6, '\0');

  for (int ordinal = 0; ordinal < kQueryRecordTypeCount; ++ordinal) {
    auto member = static_cast<TQueryRecordTypes>(ordinal);
    if (!QueryRecords.Contains(member)) continue;
    // A name already in reverse form is asked as it is; the test is case-sensitive on purpose.
    bool reverse = member == TQueryRecordTypes::qtPTR && name.find("in-addr") == std::string::npos &&
                   name.find("ip6.arpa") == std::string::npos;
    QueryMessage += reverse ? EncodeReverseName(name) : EncodeDomainName(name);
    QueryMessage.push_back('\0');
    QueryMessage += WordToBytes(QueryTypeCodes[static_cast<size_t>(ordinal)]);
    QueryMessage += WordToBytes(1);
  }
}

void TIdDNSResolver::ParseReply(std::string_view reply) {
  TByteReader message(reply);
  // Resolve never passes fewer than five bytes; shorter input reaches the length check below.
  if (message.Has(0, 2) && message.Word(0) != Header.Id)
    throw EIdDnsResolverError(Format("Invalid Header Id %d", Header.Id));
  if (message.Has(2, 2)) {
    Header.Flags = message.Word(2);
    if (Header.RCODE() != 0) throw EIdDnsResolverError(RcodeText(Header.RCODE()));
  }
  if (reply.size() < kHeaderSize) throw EIdDnsResolverError(Format(kTooSmall, 29));
  if (reply.size() < QueryMessage.size()) throw EIdDnsResolverError(Format(kTooSmall, 30));

  QueryResult.Clear();
  Header.QuestionCount = message.Word(4);
  Header.AnswerCount = message.Word(6);
  Header.AuthorityCount = message.Word(8);
  Header.AdditionalCount = message.Word(10);
  // Added in 16 bits, as the header counts are.
  auto count = static_cast<uint16_t>(Header.AnswerCount + Header.AuthorityCount + Header.AdditionalCount);
  if (count > 0 && reply.size() > kHeaderSize) ParseAnswers(reply, count);
}

void TIdDNSResolver::ParseAnswers(std::string_view reply, int count) {
  TByteReader message(reply);
  size_t position = kHeaderSize;
  // Every question the reply carries is read past, so that several questions in one query do not
  // get taken for records; the first one describes the reply.
  QueryResult.QueryName.clear();
  QueryResult.QueryType = 0;
  QueryResult.QueryClass = 0;
  for (int question = 0; question < Header.QuestionCount; ++question) {
    std::string name = DecodeDomainName(message, position);
    if (!message.Has(position, 4)) RaiseInvalidPacketSize2();
    if (question == 0) {
      QueryResult.QueryName = std::move(name);
      QueryResult.QueryType = message.Word(position);
      QueryResult.QueryClass = message.Word(position + 2);
    }
    position += 4;
  }
  for (int record = 0; record < count; ++record) QueryResult.AddRecord(message, position);
}
