// Any bytes as a DNS reply: the resolver's reply checks and record decoding, then single records
// and names decoded from every place the input names; TXT records also through the strict string
// reader and the IP-to-ASN answer readings. Only the decoder's own two failures may
// leave it; a read past the message (TByteReader::OutOfRange), a crash, a hang, a position that
// does not move forward, or a decoded name that is not printable text within the length a
// 255-byte name can take in presentation form is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/as_answer.h"
#include "net/byte_reader.h"
#include "net/dns_records.h"
#include "net/dns_resolver.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Printable ASCII only, and at most 255 stored bytes written as \DDD each.
void CheckName(const std::string& name) {
  Check(name.size() <= 4 * kMaxDomainNameLength);
  for (char c : name) Check(c >= 0x21 && c <= 0x7E);
}

// A TXT record's strings, strictly, and the IP-to-ASN readings of them: refused or whole.
void ReadTextAnswer(const TResultRecord& record) {
  std::string joined;
  try {
    for (const std::string& text : StrictTextStrings(record)) joined += text;
  } catch (const EIdDnsResolverError&) {
    return;
  }
  if (const auto origin = ParseOriginAnswer(joined)) {
    Check(!origin->Numbers.empty() && origin->Prefix.size() <= joined.size());
    Check(MostSpecificOrigin({*origin}).has_value());
  }
  if (const auto name = ParseAsNameAnswer(joined)) Check(ShortAsName(name->Name).size() <= name->Name.size());
}

void DecodeRecordsFrom(const TByteReader& message, size_t start) {
  TQueryResult result;
  size_t position = start;
  try {
    // As many records as could fit; each one must move the position on.
    for (int i = 0; i < 64 && position < message.Size(); ++i) {
      size_t before = position;
      result.AddRecord(message, position);
      Check(position > before);
      Check(result.Count() == i + 1);
      CheckName(result.Items(i).OwnerName);
      if (const auto* named = dynamic_cast<const TNAMERecord*>(&result.Items(i))) CheckName(named->TargetName);
      if (dynamic_cast<const TTextRecord*>(&result.Items(i))) ReadTextAnswer(result.Items(i));
    }
  } catch (const EIdDnsResolverError&) {
  } catch (const EAssertionFailed&) {
  }
}

void DecodeNameAt(const TByteReader& message, size_t start) {
  try {
    size_t position = start;
    std::string name = DecodeDomainName(message, position);
    Check(position > start);
    CheckName(name);
  } catch (const EIdDnsResolverError&) {
  } catch (const EAssertionFailed&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TByteReader message(bytes);

  // The whole reply path, with the Id matched so the checks after it are reached too.
  static TIdDNSResolver resolver;
  resolver.QueryResult.Clear();
  resolver.QueryMessage.assign(size > 2 ? data[2] % 64 : 0, 'q');
  if (size >= 2) resolver.Header.Id = static_cast<uint16_t>(data[0] << 8 | data[1]);
  try {
    resolver.ParseReply(bytes);
  } catch (const EIdDnsResolverError&) {
  } catch (const EAssertionFailed&) {
  }

  // Records and names from the start of the record area, and from the place the last byte names.
  DecodeRecordsFrom(message, size > 12 ? 12 : 0);
  if (size > 0) {
    size_t start = data[size - 1] % (size + 2);
    DecodeRecordsFrom(message, start);
    DecodeNameAt(message, start);
  }
  size_t position = 0;
  for (int i = 0; i < 8; ++i) (void)ReadCharacterString(message, position);
  return 0;
}
