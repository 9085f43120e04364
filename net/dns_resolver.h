#pragma once
// TIdDNSResolver: asks one DNS server over UDP about one name per Resolve and decodes the reply
// into QueryResult. No caching, no retries, no fallback: one datagram out, the first one back read.
//
//   TIdDNSResolver resolver;                // Port 53, ReceiveTimeout -2 (no limit), Id drawn now
//   resolver.Host = "198.18.0.53";
//   resolver.ReceiveTimeout = 2500;
//   resolver.QueryRecords = TQueryType{TQueryRecordTypes::qtPTR};
//   resolver.Resolve("192.0.2.1");          // EIdDnsResolverError, EAssertionFailed, socket errors
//   if (resolver.QueryResult.Count() > 0)
//     if (auto* name = dynamic_cast<const TNAMERecord*>(&resolver.QueryResult[0])) use(name->TargetName);

#include <string>
#include <string_view>

#include "net/dns_message.h"
#include "net/dns_records.h"
#include "net/udp_client.h"

class TIdDNSResolver : public TIdUDPClient {
public:
  TIdDNSResolver();

  // CreateQuery, send, one receive within ReceiveTimeout, ParseReply.
  void Resolve(const std::string& name);

  // The steps of Resolve.
  void CreateQuery(const std::string& name);
  void ParseReply(std::string_view reply);
  void ParseAnswers(std::string_view reply, int count);

  TQueryType QueryRecords;
  bool AllowRecursiveQueries = true;
  TDNSHeader Header;
  TQueryResult QueryResult;
  std::string QueryMessage;
};
