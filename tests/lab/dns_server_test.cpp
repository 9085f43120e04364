// The resolver and `zentiq-trace query` against a real authoritative server (NSD) started by the
// test on a loopback port, serving a zone with every record type the decoder knows. What we decode
// must read exactly as `dig` prints it for the same questions.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "net/dns_resolver.h"
#include "tests/support/loopback.h"

namespace fs = std::filesystem;

namespace {

// The exact class of a decoded record (typeid of a call expression would warn about side effects).
const std::type_info& ClassOf(const TResultRecord& record) { return typeid(record); }

const char* const kLabZone = R"($ORIGIN lab.test.
$TTL 3600
@       IN SOA ns1.lab.test. hostmaster.lab.test. 2026121201 7200 900 1209600 300
@       IN NS ns1
ns1     IN A 198.18.0.53
www     IN A 198.18.0.80
alias   IN CNAME www
@       IN MX 10 mail
mail    IN A 198.18.0.25
@       IN TXT "v=lab" "second string"
long    IN TXT "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
gap     IN TXT "one" "" "three"
host    IN HINFO "x86-64" "Linux"
box     IN MINFO admin.lab.test. errors.lab.test.
svc     IN WKS 198.18.0.80 6 25 80
geo     IN LOC 52 22 23.000 N 4 53 32.000 E -2.00m 1m 10000m 10m
south   IN LOC 33 51 35.900 S 151 12 40.000 W 58.00m 10m 100m 2m
v6      IN AAAA 2001:db8::1
rp      IN RP admin.lab.test. gap.lab.test.
)";

const char* const kReverseZone = R"($ORIGIN 0.18.198.in-addr.arpa.
$TTL 600
@       IN SOA ns1.lab.test. hostmaster.lab.test. 7 7200 900 1209600 60
@       IN NS ns1.lab.test.
1       IN PTR router1.lab.test.
2       IN CNAME 2.0-25.0.18.198.in-addr.arpa.
2.0-25  IN PTR classless.lab.test.
3       IN PTR tab\009cr\013lf\010nul\000ctrl-z\026sp\032high\200dot\.end.lab.test.
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // dig pads with a varying number of tabs: compare with every run of blanks made one space.
    std::string squeezed;
    for (char c : line) {
      bool blank = c == ' ' || c == '\t';
      // A blank is dropped at the start of the line or right after a space, so a run of blanks
      // leaves only its first, turned into one space.
      if (blank && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += blank ? ' ' : c;
    }
    // The squeezing rule leaves at most one trailing space, so a single pop_back is enough.
    if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    // Lines of blanks alone end up empty and are skipped, so dig's empty separator lines never
    // reach a comparison.
    if (!squeezed.empty()) lines.push_back(squeezed);
  }
  return lines;
}

// One NSD instance serves every test in the suite: SetUpTestSuite starts it once and stores it in
// the static members. SetUp then skips or fails each test according to what happened there, and
// TearDownTestSuite stops it and deletes its files.
class DnsServerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // With nsd or dig missing this returns with server_ null; SetUp checks the same two paths
    // first, so those tests are skipped rather than failed.
    if (!fs::exists("/usr/sbin/nsd") || !fs::exists("/usr/bin/dig")) return;
    char dir[] = "/tmp/zt-nsd-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; if it fails, dir_ stays empty and TearDownTestSuite
    // deletes nothing.
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    std::ofstream(dir_ + "/lab.test.zone") << kLabZone;
    std::ofstream(dir_ + "/reverse.zone") << kReverseZone;
    // Each attempt takes a fresh port and rewrites nsd.conf for it; the loop stops as soon as a
    // server answered or after three attempts.
    for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
      port_ = test::FreeUdpAndTcpPort();
      std::ofstream(dir_ + "/nsd.conf") << "server:\n"
                                        << "  ip-address: 127.0.0.1\n  port: " << port_ << "\n"
                                        << "  username: \"\"\n  chroot: \"\"\n  database: \"\"\n"
                                        << "  zonesdir: \"" << dir_ << "\"\n"
                                        << "  pidfile: \"" << dir_ << "/nsd.pid\"\n"
                                        << "  xfrdfile: \"" << dir_ << "/xfrd.state\"\n"
                                        << "  zonelistfile: \"" << dir_ << "/zone.list\"\n"
                                        << "  xfrdir: \"" << dir_ << "\"\n"
                                        << "  server-count: 1\n  do-ip6: no\n  verbosity: 1\n"
                                        << "remote-control:\n  control-enable: no\n"
                                        << "zone:\n  name: lab.test\n  zonefile: \"" << dir_ << "/lab.test.zone\"\n"
                                        << "zone:\n  name: 0.18.198.in-addr.arpa\n  zonefile: \"" << dir_
                                        << "/reverse.zone\"\n";
      // In the foreground (-d), so the test's own child is the server and is stopped by its pid.
      auto nsd = std::make_unique<lab::BackgroundProcess>(
          "", std::vector<std::string>{"/usr/sbin/nsd", "-d", "-c", dir_ + "/nsd.conf"});
      // Polls up to 50 times, 100 ms apart, so about 5 s per attempt; an exited process ends the
      // wait at once.
      for (int wait = 0; wait < 50; ++wait) {
        if (!nsd->Running()) break;
        // Dig already uses this attempt's port_, so a SOA line in its answer shows this NSD is
        // serving lab.test.
        if (Dig({"lab.test", "SOA"}).find("SOA") != std::string::npos) {
          server_ = std::move(nsd);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // The output of a server that never answered is kept for the failure message SetUp prints.
      if (!server_) startLog_ = nsd->Output();
    }
  }

  // Stopping the server before removing the directory keeps it from writing into a directory that
  // is being deleted.
  static void TearDownTestSuite() {
    server_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!fs::exists("/usr/sbin/nsd") || !fs::exists("/usr/bin/dig")) GTEST_SKIP() << "nsd or dig not installed";
    // A server that never answered fails every test here with NSD's start-up output.
    ASSERT_TRUE(server_) << "nsd did not start:\n" << startLog_;
  }

  // +noall with +answer, +authority and +additional makes dig print the record lines of those
  // sections alone, without header or comments; +norecurse asks the authoritative server only for
  // its own data. Extra options go before the question, and only stdout is returned.
  static std::string Dig(std::vector<std::string> question, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"dig", "@127.0.0.1", "-p", std::to_string(port_), "+noall", "+answer",
                                     "+authority", "+additional", "+norecurse", "+time=2", "+tries=1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), question.begin(), question.end());
    return lab::Run(argv).out;
  }

  // Runs the built zentiq-trace query subcommand against the lab server and returns exit status,
  // stdout and stderr for the caller to check.
  static lab::CommandResult Query(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {ZT_BIN_DIR "/zentiq-trace", "query", "-s",
                                     "127.0.0.1:" + std::to_string(port_), "--timeout", "3000"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return lab::Run(argv);
  }

  // A resolver pointed at the lab server that asks for the one given record type.
  std::unique_ptr<TIdDNSResolver> Resolver(TQueryRecordTypes type) {
    auto resolver = std::make_unique<TIdDNSResolver>();
    resolver->Host = "127.0.0.1";
    resolver->Port = port_;
    resolver->ReceiveTimeout = 3000;
    resolver->QueryRecords = TQueryType{type};
    return resolver;
  }

  static inline std::string dir_;
  static inline int port_ = 0;
  static inline std::unique_ptr<lab::BackgroundProcess> server_;
  static inline std::string startLog_;
};

// Each listed question is asked both of zentiq-trace and of dig, and the two answers must match
// line for line once blanks are squeezed.
TEST_F(DnsServerTest, EveryDecodedTypeReadsAsDigPrintsIt) {
  struct Case {
    const char* type;
    const char* name;
    bool unknownFormat;  // types without a class of their own print their raw data
  };
  // alias asked for A brings the CNAME and then the A of www; RP is the only type compared in
  // generic form.
  const Case cases[] = {
      {"A", "www.lab.test", false},      {"A", "alias.lab.test", false},     {"NS", "lab.test", false},
      {"CNAME", "alias.lab.test", false}, {"SOA", "lab.test", false},        {"WKS", "svc.lab.test", false},
      {"HINFO", "host.lab.test", false},  {"MINFO", "box.lab.test", false},  {"MX", "lab.test", false},
      {"TXT", "lab.test", false},         {"TXT", "long.lab.test", false},   {"LOC", "geo.lab.test", false},
      {"LOC", "south.lab.test", false},   {"AAAA", "v6.lab.test", false},    {"RP", "rp.lab.test", true},
      {"PTR", "1.0.18.198.in-addr.arpa", false},
      {"MX", "www.lab.test", false},  // no data: the SOA in the authority section
  };
  for (const Case& c : cases) {
    lab::CommandResult ours = Query({"-t", c.type, c.name});
    // Only EXPECT, so the comparison below still shows what was printed when the status is wrong.
    EXPECT_EQ(ours.exitStatus, 0) << ours.err;
    if (!c.unknownFormat) {
      std::vector<std::string> expected = Lines(Dig({c.name, c.type}));
      ASSERT_FALSE(expected.empty()) << c.type << " " << c.name;
      EXPECT_EQ(Lines(ours.out), expected) << c.type << " " << c.name;
      continue;
    }
    // dig's generic form names class and type by number and groups the hex: compare the data.
    std::vector<std::string> expected = Lines(Dig({c.name, c.type}, {"+unknownformat"}));
    std::vector<std::string> lines = Lines(ours.out);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(lines.empty());
    // Keeps the text from "\# " (the generic form's marker, length and hex) onward and removes
    // every space, so dig's grouping of the hex into words does not count. A line without the
    // marker makes substr throw std::out_of_range, which fails the test.
    auto data = [](std::string line) {
      line = line.substr(line.find("\\# "));
      std::erase(line, ' ');
      return line;
    };
    EXPECT_EQ(data(lines[0]), data(expected[0])) << c.type << " " << c.name;
    // The owner name and TTL before the class must match: ours writes the class as IN, and dig's
    // generic form writes CLASS1.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" IN ")), expected[0].substr(0, expected[0].find(" CLASS1 ")));
  }
}

TEST_F(DnsServerTest, PtrOfADottedAddressThroughCnameAsTheHopThreadAsks) {
  auto resolver = Resolver(TQueryRecordTypes::qtPTR);
  // A dotted address asked for PTR is reversed under in-addr.arpa, as the QueryName check below
  // shows.
  resolver->Resolve("198.18.0.1");
  ASSERT_GE(resolver->QueryResult.Count(), 1);
  auto* ptr = dynamic_cast<const TPTRRecord*>(&resolver->QueryResult[0]);
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(ptr->TargetName, "router1.lab.test");
  EXPECT_EQ(resolver->QueryResult.QueryName, "1.0.18.198.in-addr.arpa");

  // A classless delegation puts a CNAME first; NSD follows it inside its own zone.
  resolver->Resolve("198.18.0.2");
  // Both the CNAME and the PTR it leads to must come back, in that order.
  ASSERT_GE(resolver->QueryResult.Count(), 2);
  // Compares the exact dynamic type, so only a TNAMERecord itself passes, not a class derived from
  // it.
  EXPECT_EQ(ClassOf(resolver->QueryResult[0]), typeid(TNAMERecord));
  EXPECT_EQ(static_cast<const TNAMERecord&>(resolver->QueryResult[0]).TargetName, "2.0-25.0.18.198.in-addr.arpa");
  EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[1]).TargetName, "classless.lab.test");
  EXPECT_EQ(Lines(Dig({"-x", "198.18.0.2"}))[1], "2.0-25.0.18.198.in-addr.arpa. 600 IN PTR classless.lab.test.");
}

TEST_F(DnsServerTest, TxtStopsAtTheEmptyStringWhereDigGoesOn) {
  // The decoder's rule: an empty character string ends the list.
  EXPECT_EQ(Lines(Dig({"gap.lab.test", "TXT"}))[0], "gap.lab.test. 3600 IN TXT \"one\" \"\" \"three\"");
  auto resolver = Resolver(TQueryRecordTypes::qtTXT);
  resolver->Resolve("gap.lab.test");
  ASSERT_GE(resolver->QueryResult.Count(), 1);
  // Only the string before the empty one is kept.
  EXPECT_EQ(static_cast<const TTextRecord&>(resolver->QueryResult[0]).Strings, std::vector<std::string>{"one"});
}

TEST_F(DnsServerTest, DecodedFieldsInJson) {
  lab::CommandResult ours = Query({"--json", "-t", "SOA", "lab.test"});
  ASSERT_EQ(ours.exitStatus, 0) << ours.err;
  nlohmann::json reply = nlohmann::json::parse(ours.out);
  EXPECT_EQ(reply["QueryName"], "lab.test");
  // 6 is the DNS type number of SOA and 1 the class number of IN.
  EXPECT_EQ(reply["QueryType"], 6);
  EXPECT_EQ(reply["QueryClass"], 1);
  // The low four bits of the DNS header flags are the response code; 0 means no error.
  EXPECT_EQ(reply["Flags"].get<int>() & 0x000F, 0);
  ASSERT_GE(reply["records"].size(), 1u);
  const nlohmann::json& soa = reply["records"][0];
  EXPECT_EQ(soa["RecordType"], "qtSOA");
  EXPECT_EQ(soa["PrimaryServer"], "ns1.lab.test");
  EXPECT_EQ(soa["ResponsibleMailbox"], "hostmaster.lab.test");
  // The serial, expire and minimum are those of kLabZone's SOA, and the TTL comes from its $TTL of
  // 3600.
  EXPECT_EQ(soa["Serial"], 2026121201u);
  EXPECT_EQ(soa["Expire"], 1209600);
  EXPECT_EQ(soa["Minimum"], 300);
  EXPECT_EQ(soa["TimeToLive"], 3600);

  // The common fields of every record, the data as hex, and a type without a class of its own.
  struct Case {
    const char* type;
    const char* name;
    const char* recordType;
    const char* data;
  };
  // RecordData is the raw record data as uppercase hex; AAAA shows the record type a type without
  // its own class carries.
  const Case cases[] = {
      {"A", "www.lab.test", "qtA", "C6120050"},
      {"AAAA", "v6.lab.test", "l", "20010DB8000000000000000000000001"},
  };
  for (const Case& c : cases) {
    lab::CommandResult answer = Query({"--json", "-t", c.type, c.name});
    ASSERT_EQ(answer.exitStatus, 0) << answer.err;
    nlohmann::json record = nlohmann::json::parse(answer.out)["records"][0];
    EXPECT_EQ(record["RecordType"], c.recordType) << c.type;
    EXPECT_EQ(record["OwnerName"], c.name) << c.type;
    EXPECT_EQ(record["RecordClass"], 1) << c.type;
    EXPECT_EQ(record["TimeToLive"], 3600) << c.type;
    EXPECT_EQ(record["RecordData"], c.data) << c.type;
  }
  // An A record also carries its decoded address beside the raw data.
  nlohmann::json a = nlohmann::json::parse(Query({"--json", "-t", "A", "www.lab.test"}).out)["records"][0];
  EXPECT_EQ(a["Address"], "198.18.0.80");
}

// A router's name may hold any byte. Decoded, it is the text dig prints for it, so the query's
// line, a results-file row or a terminal line cannot be forged; JSON carries the same text.
TEST_F(DnsServerTest, HostileBytesInANameReadAsDigPrintsThem) {
  // The name as dig prints it, with each unprintable byte and the dot inside the first label
  // escaped, the reverse zone's last PTR.
  const std::string name = "tab\\009cr\\013lf\\010nul\\000ctrl-z\\026sp\\032high\\200dot\\.end.lab.test";
  // Owner and TTL of 600 come from kReverseZone.
  const std::string expected = "3.0.18.198.in-addr.arpa. 600 IN PTR " + name + ".";
  const std::vector<std::string> dig = Lines(Dig({"-x", "198.18.0.3"}));
  ASSERT_FALSE(dig.empty());
  EXPECT_EQ(dig[0], expected);
  lab::CommandResult ours = Query({"-t", "PTR", "198.18.0.3"});
  ASSERT_EQ(ours.exitStatus, 0) << ours.err;
  // The text output must hold exactly dig's lines, and the newline count below leaves no room for
  // a byte of the name to start a line of its own.
  EXPECT_EQ(Lines(ours.out), dig);
  // No line more than the records: the answer and the authority's NS.
  EXPECT_EQ(std::count(ours.out.begin(), ours.out.end(), '\n'), static_cast<std::ptrdiff_t>(dig.size()));

  nlohmann::json reply = nlohmann::json::parse(Query({"--json", "-t", "PTR", "198.18.0.3"}).out);
  // JSON carries the same escaped text, without the trailing dot.
  EXPECT_EQ(reply["records"][0]["TargetName"], name);

  auto resolver = Resolver(TQueryRecordTypes::qtPTR);
  resolver->Resolve("198.18.0.3");
  ASSERT_GE(resolver->QueryResult.Count(), 1);
  // The decoded TargetName itself is already escaped text, not raw bytes.
  EXPECT_EQ(static_cast<const TPTRRecord&>(resolver->QueryResult[0]).TargetName, name);
}

TEST_F(DnsServerTest, UnknownNameIsTheNameErrorOnBothPaths) {
  auto resolver = Resolver(TQueryRecordTypes::qtPTR);
  try {
    resolver->Resolve("198.18.0.99");
    // Reached only when Resolve returns; any other exception type leaves the test and gtest
    // reports it.
    ADD_FAILURE() << "no failure";
  } catch (const EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "DNS Server Reports Query Name Error");
  }
  lab::CommandResult ours = Query({"--json", "-t", "A", "nothing.lab.test"});
  // A failed lookup exits with status 1 and, with --json, an error object on stdout.
  EXPECT_EQ(ours.exitStatus, 1);
  nlohmann::json failure = nlohmann::json::parse(ours.out);
  EXPECT_EQ(failure["error"], "EIdDnsResolverError");
  EXPECT_EQ(failure["message"], "DNS Server Reports Query Name Error");
  // Outside the server's zones NSD refuses: a name for PTR is reversed under in-addr.arpa.
  lab::CommandResult refused = Query({"nothing.lab.test"});
  EXPECT_EQ(refused.exitStatus, 1);
  // Without --json the message goes to stderr.
  EXPECT_EQ(refused.err, "DNS Server Reports Query Refused Error\n");
}

TEST_F(DnsServerTest, UsageErrors) {
  // An unknown type name, the numeric type 65280 and a port beyond 65535 all exit with status 2.
  EXPECT_EQ(Query({"-t", "BOGUS", "lab.test"}).exitStatus, 2);
  EXPECT_EQ(Query({"-t", "65280", "lab.test"}).exitStatus, 2);
  lab::CommandResult badServer = lab::Run({ZT_BIN_DIR "/zentiq-trace", "query", "-s", "127.0.0.1:99999", "lab.test"});
  EXPECT_EQ(badServer.exitStatus, 2);
}

}  // namespace
