// zentiq-trace query: one Resolve against one DNS server, every decoded record printed in reply
// order, as a zone-file line or as JSON with the record classes' own field names.

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/server_address.h"
#include "engine/name_server.h"
#include "net/dns_resolver.h"
#include "net/stack.h"

namespace {

// Shared through a shared_ptr with the run lambda, as in the other commands, so CLI11's bound
// references stay valid.
struct QueryOptions {
  std::string type = "PTR";
  std::string server;  // SERVER[:PORT]; empty: the discovered primary DNS server
  // A reply that never comes should not hang a terminal: 5 s unless asked otherwise (-2: no limit).
  int timeoutMs = 5000;
  bool json = false;
  std::string name;
};

// Mnemonics of the wire TYPE codes the members stand for.
const char* const kTypeMnemonics[] = {
    nullptr, "A",   "NS",    "MD",  "MF",    "CNAME", "SOA", "MB",  "MG",   "MR",       "NULL",
    "WKS",   "PTR", "HINFO", "MINFO", "MX",  "TXT",   "RP",  "AFSDB", "X25", "ISDN",   "RT",
    "NSAP",  "NSAP-PTR", "SIG", "KEY", "PX", "GPOS",  "AAAA", "LOC"};
// The table holds 30 entries: index 0 is null because no wire code is 0, and index 29 ("LOC") is
// the last named one.
constexpr int kLastNamedCode = 29;

// Maps a wire code to its zone-file mnemonic. For example, 28 gives "AAAA", 255 gives "ANY", and
// an unnamed 99 gives the generic "TYPE99".
std::string TypeMnemonic(uint16_t code) {
  if (code >= 1 && code <= kLastNamedCode) return kTypeMnemonics[code];
  if (code == 255) return "ANY";
  return "TYPE" + std::to_string(code);
}

// Each char goes through unsigned char, because toupper on a negative char value is undefined.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// -t TYPE: a mnemonic or a wire code that one of the members asks for.
std::optional<TQueryRecordTypes> ParseType(const std::string& text) {
  // Matching ignores case, and mnemonics are tried before digits. The enum is taken to list the
  // codes from 1 in order, so code n maps to value n-1. For example, "mx" matches code 15 and
  // yields enum value 14.
  std::string upper = Upper(text);
  if (upper == "ANY" || upper == "*") return TQueryRecordTypes::qtSTAR;
  for (int code = 1; code <= kLastNamedCode; ++code)
    if (upper == kTypeMnemonics[code]) return static_cast<TQueryRecordTypes>(code - 1);
  // An empty text, a text of more than five characters, or one with a non-digit is rejected before
  // stoi, so stoi neither throws nor overflows. "65536" passes here and is then refused by the
  // range checks below; "123456" stops here.
  if (upper.empty() || upper.size() > 5 || upper.find_first_not_of("0123456789") != std::string::npos) return {};
  int code = std::stoi(upper);
  if (code >= 1 && code <= kLastNamedCode) return static_cast<TQueryRecordTypes>(code - 1);
  if (code == 255) return TQueryRecordTypes::qtSTAR;
  return {};
}

// Two uppercase hex digits per byte, high nibble first. For example, bytes 0x0A 0xFF give "0AFF",
// and an empty input gives "".
std::string HexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// ---- zone-file presentation ---------------------------------------------------------------------
std::string Absolute(const std::string& name) { return name + "."; }

// A character string in quotes, with the escapes of the zone-file format.
std::string Quoted(const std::string& text) {
  // Quotes and backslashes get a backslash in front. Control and non-ASCII bytes become a
  // backslash and three decimal digits: a tab becomes \009 and byte 200 becomes \200.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      // The longest escape is "\255", five bytes with the terminator, so the 8-byte buffer always
      // fits.
      std::snprintf(escaped, sizeof escaped, "\\%03u", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Zero degrees is raw 2^31, and values below it take the negative hemisphere. For example, raw =
// 2^31 + 3600000 is 3,600,000 thousandths of an arc second, which prints "1 0 0.000 N".
std::string LocAngle(uint32_t raw, char positive, char negative) {
  int64_t value = static_cast<int64_t>(raw) - (int64_t{1} << 31);  // thousandths of an arc second
  char hemisphere = value < 0 ? negative : positive;
  if (value < 0) value = -value;
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64 " %" PRId64 " %" PRId64 ".%03" PRId64 " %c", value / 3600000,
                value / 60000 % 60, value / 1000 % 60, value % 1000, hemisphere);
  return text;
}

// Centimetres as metres, without a fraction when there is none.
std::string Metres(int64_t centimetres) {
  // For example, 200 gives "2m", 150 gives "1.50m" and 5 gives "0.05m".
  char text[48];
  if (centimetres % 100 == 0)
    std::snprintf(text, sizeof text, "%" PRId64 "m", centimetres / 100);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ".%02" PRId64 "m", centimetres / 100, centimetres % 100);
  return text;
}

// The sign is written apart from the magnitude, so a depth under one metre keeps its minus sign.
// Altitude 10000000 prints "0.00m", and 9999950 prints "-0.50m".
std::string LocText(const TLOCRecord& loc) {
  // Centimetres above a base 100,000 m below the reference, always shown with two decimals.
  int64_t altitude = static_cast<int64_t>(loc.Altitude) - 10000000;
  int64_t magnitude = altitude < 0 ? -altitude : altitude;
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%02" PRId64 "m", altitude < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return LocAngle(loc.Latitude, 'N', 'S') + " " + LocAngle(loc.Longitude, 'E', 'W') + " " + text + " " +
         Metres(loc.Size) + " " + Metres(loc.HorizontalPrecision) + " " + Metres(loc.VerticalPrecision);
}

// Each set bit names a port: bit 0x80 of byte n is port 8n. For example, a first byte of 0x40
// lists port 1, and 0x80 in the third byte lists 16. Ports come out in ascending order.
std::string WksText(const TWKSRecord& wks) {
  std::string text = wks.Address + " " + std::to_string(wks.ProtocolNumber);
  for (size_t byte = 0; byte < wks.BitMap.size(); ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if (static_cast<unsigned char>(wks.BitMap[byte]) & (0x80 >> bit)) text += " " + std::to_string(byte * 8 + bit);
  return text;
}

// Tries each record class in turn and formats the first that matches, as zone-file RDATA. Names
// get their trailing dot, and character strings are quoted.
std::string DataText(const TResultRecord& record) {
  if (auto* a = dynamic_cast<const TRDATARecord*>(&record)) return a->Address;
  if (auto* name = dynamic_cast<const TNAMERecord*>(&record)) return Absolute(name->TargetName);
  if (auto* soa = dynamic_cast<const TSOARecord*>(&record))
    return Absolute(soa->PrimaryServer) + " " + Absolute(soa->ResponsibleMailbox) + " " + std::to_string(soa->Serial) +
           " " + std::to_string(soa->Refresh) + " " + std::to_string(soa->Retry) + " " + std::to_string(soa->Expire) +
           " " + std::to_string(soa->Minimum);
  if (auto* wks = dynamic_cast<const TWKSRecord*>(&record)) return WksText(*wks);
  if (auto* hinfo = dynamic_cast<const THINFORecord*>(&record)) return Quoted(hinfo->Cpu) + " " + Quoted(hinfo->Os);
  if (auto* txt = dynamic_cast<const TTextRecord*>(&record)) {
    std::string text;
    for (const std::string& s : txt->Strings) text += (text.empty() ? "" : " ") + Quoted(s);
    return text;
  }
  if (auto* minfo = dynamic_cast<const TMINFORecord*>(&record))
    return Absolute(minfo->ResponsibleMailbox) + " " + Absolute(minfo->ErrorMailbox);
  if (auto* mx = dynamic_cast<const TMXRecord*>(&record))
    return std::to_string(mx->Preference) + " " + Absolute(mx->Exchange);
  if (auto* loc = dynamic_cast<const TLOCRecord*>(&record)) return LocText(*loc);
  // Types without a class of their own: the generic form for unknown data.
  std::string text = "\\# " + std::to_string(record.RecordData.size());
  // An empty payload prints just "\# 0", with no hex field after it.
  if (!record.RecordData.empty()) text += " " + HexBytes(record.RecordData);
  return text;
}

// Class 1 is "IN"; any other class uses the generic form, so class 3 prints "CLASS3".
std::string ClassText(uint16_t recordClass) {
  return recordClass == 1 ? "IN" : "CLASS" + std::to_string(recordClass);
}

// Prints owner, TTL, class, type and data separated by tabs, one line per record, in the order the
// resolver decoded them. RunQuery flushes once after the last record.
void PrintRecord(const TResultRecord& record) {
  std::string line = Absolute(record.OwnerName) + "\t" + std::to_string(record.TimeToLive) + "\t" +
                     ClassText(record.RecordClass) + "\t" + TypeMnemonic(record.TypeCode) + "\t" + DataText(record) +
                     "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// ---- JSON -----------------------------------------------------------------------------------------
nlohmann::json RecordJson(const TResultRecord& record) {
  // The fields every record carries come first; each matched class then adds its own fields.
  // Strings go through Text8, and raw bytes go out as hex text.
  nlohmann::json out = {{"RecordType", QueryRecordTypeName(record.RecordType)},
                        {"TypeCode", record.TypeCode},
                        {"OwnerName", Text8(record.OwnerName)},
                        {"TimeToLive", record.TimeToLive},
                        {"RecordClass", record.RecordClass},
                        {"RecordData", HexBytes(record.RecordData)},
                        {"RecordDataLength", record.RecordDataLength}};
  if (auto* a = dynamic_cast<const TRDATARecord*>(&record)) out["Address"] = Text8(a->Address);
  if (auto* name = dynamic_cast<const TNAMERecord*>(&record)) out["TargetName"] = Text8(name->TargetName);
  if (auto* soa = dynamic_cast<const TSOARecord*>(&record)) {
    out["PrimaryServer"] = Text8(soa->PrimaryServer);
    out["ResponsibleMailbox"] = Text8(soa->ResponsibleMailbox);
    out["Serial"] = soa->Serial;
    out["Refresh"] = soa->Refresh;
    out["Retry"] = soa->Retry;
    out["Expire"] = soa->Expire;
    out["Minimum"] = soa->Minimum;
  }
  if (auto* wks = dynamic_cast<const TWKSRecord*>(&record)) {
    out["Address"] = Text8(wks->Address);
    out["ProtocolNumber"] = wks->ProtocolNumber;
    out["BitMap"] = HexBytes(wks->BitMap);
  }
  if (auto* txt = dynamic_cast<const TTextRecord*>(&record)) {
    nlohmann::json strings = nlohmann::json::array();
    for (const std::string& s : txt->Strings) strings.push_back(Text8(s));
    out["Strings"] = strings;
  }
  if (auto* hinfo = dynamic_cast<const THINFORecord*>(&record)) {
    out["Cpu"] = Text8(hinfo->Cpu);
    out["Os"] = Text8(hinfo->Os);
  }
  if (auto* minfo = dynamic_cast<const TMINFORecord*>(&record)) {
    out["ResponsibleMailbox"] = Text8(minfo->ResponsibleMailbox);
    out["ErrorMailbox"] = Text8(minfo->ErrorMailbox);
  }
  if (auto* mx = dynamic_cast<const TMXRecord*>(&record)) {
    out["Exchange"] = Text8(mx->Exchange);
    out["Preference"] = mx->Preference;
  }
  if (auto* loc = dynamic_cast<const TLOCRecord*>(&record)) {
    out["Version"] = loc->Version;
    out["Size"] = loc->Size;
    out["HorizontalPrecision"] = loc->HorizontalPrecision;
    out["VerticalPrecision"] = loc->VerticalPrecision;
    out["Latitude"] = loc->Latitude;
    out["Longitude"] = loc->Longitude;
    out["Altitude"] = loc->Altitude;
  }
  return out;
}

// Holds the header's Id and Flags, the question as the resolver kept it, and the records in reply
// order.
nlohmann::json ResultJson(const TIdDNSResolver& resolver) {
  nlohmann::json records = nlohmann::json::array();
  for (int i = 0; i < resolver.QueryResult.Count(); ++i) records.push_back(RecordJson(resolver.QueryResult[i]));
  return {{"Id", resolver.Header.Id},
          {"Flags", resolver.Header.Flags},
          {"QueryName", Text8(resolver.QueryResult.QueryName)},
          {"QueryType", resolver.QueryResult.QueryType},
          {"QueryClass", resolver.QueryResult.QueryClass},
          {"records", records}};
}

int Usage(const std::string& message) {
  std::cerr << message << '\n';
  return kExitUsage;
}

// The type and timeout are checked before any server is looked up or asked, so a usage mistake
// returns at once with kExitUsage instead of waiting on the network.
int RunQuery(const QueryOptions& options) {
  std::optional<TQueryRecordTypes> type = ParseType(options.type);
  if (!type)
    return Usage("Unknown record type \"" + options.type +
                 "\": use A, NS, CNAME, SOA, WKS, PTR, HINFO, MINFO, MX, TXT, LOC, ANY or a code from 1 to 29 or 255.");
  // The option's range check lets -1 through because it lies between -2 and 3600000, so it is
  // refused here.
  if (options.timeoutMs == -1) return Usage("--timeout: -1 is not a time; use -2 to wait without limit.");
  std::string host;
  int port = 53;
  // With no -s, DiscoverPrimaryDnsServer fills the global PrimaryDnsServer. If that stays empty,
  // the run fails with kExitFailed, not as a usage error.
  if (options.server.empty()) {
    DiscoverPrimaryDnsServer();
    host = PrimaryDnsServer;
    if (host.empty()) {
      std::cerr << "No IPv4 nameserver in /etc/resolv.conf: name a server with -s SERVER[:PORT].\n";
      return kExitFailed;
    }
  } else if (!SplitServerAddress(options.server, host, port)) {
    return Usage("Bad server \"" + options.server + "\": expected SERVER or SERVER:PORT with a port from 1 to 65535.");
  }

  TIdDNSResolver resolver;
  resolver.Host = host;
  resolver.Port = port;
  resolver.ReceiveTimeout = options.timeoutMs;
  // One type is asked for per query; "ANY" asks with qtSTAR.
  resolver.QueryRecords = TQueryType{*type};
  try {
    // Any exception from Resolve is reported in the form --json chose, and it exits with
    // kExitFailed.
    resolver.Resolve(options.name);
  } catch (const std::exception& failure) {
    return ReportFailure(failure, options.json);
  }
  if (options.json) {
    PrintJson(ResultJson(resolver));
  } else {
    for (int i = 0; i < resolver.QueryResult.Count(); ++i) PrintRecord(resolver.QueryResult[i]);
    // The records were written with fwrite on stdout, so they are flushed before the exit status
    // is returned.
    std::fflush(stdout);
  }
  return kExitDone;
}

}  // namespace

Command AddQueryCommand(CLI::App& app) {
  auto options = std::make_shared<QueryOptions>();
  CLI::App* command =
      app.add_subcommand("query", "Ask a DNS server about NAME over UDP and print every decoded record.");
  command->add_option("-t,--type", options->type,
                      "Record type: A, NS, CNAME, SOA, WKS, PTR, HINFO, MINFO, MX, TXT, AAAA, LOC, ANY or a number "
                      "(PTR reverses a dotted address under in-addr.arpa, an IPv6 address under ip6.arpa)")
      ->capture_default_str();
  command->add_option("-s,--server", options->server,
                      "DNS server SERVER[:PORT] or [IPV6]:PORT (default: the first nameserver of /etc/resolv.conf, "
                      "IPv4 first, port 53)");
  // The range runs from -2 (no limit) to one hour. capture_default_str shows the 5000 default in
  // the help.
  command->add_option("--timeout", options->timeoutMs, "Longest wait for the reply, ms (-2: no limit)")
      ->check(CLI::Range(-2, 3600000))
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object with the header, the question and the records");
  // A missing NAME is a parse error, which main turns into kExitUsage.
  command->add_option("NAME", options->name, "The name to look up (for PTR: a dotted IPv4 or an IPv6 address)")->required();
  return {command, [options] { return RunQuery(*options); }};
}
