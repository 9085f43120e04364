// zentiq-trace -z in a lab route whose DNS server (dnsmasq) answers the IP-to-ASN service's TXT
// names for the lab's addresses: two networks on the route, a responder the service knows nothing
// of, one whose answer is malformed, a more specific prefix and a multi-origin one. The table,
// JSON and CSV show them; without -z nothing changes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_dns_support.h"
#include "lab_support.h"
#include "lab_test.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
constexpr char kZone[] = "asn.lab.test";

struct Expected {
  json asn;
  json asName;
  json prefix;
  std::string cell;  // the table's AS column
};

class AsnLab : public lab::LabTest {};

TEST_F(AsnLab, TableJsonAndCsvShowEachResponderNetwork) {
  lab::Lab lab(lab::NamedChain(5));
  // r1 and r2 in one network (its name asked once), r3 unknown to the service, r4 covered by a
  // /16 of that network and a /24 of another (the /24 wins), r5 with a malformed answer, the
  // target's prefix announced by two networks.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {lab::OriginName(lab.RouterAddress(1), kZone), "64500 | 198.18.0.0/23 | ZZ | lab | 2026-01-01"},
      {lab::OriginName(lab.RouterAddress(2), kZone), "64500 | 198.18.0.0/23 | ZZ | lab | 2026-01-01"},
      {lab::OriginName(lab.RouterAddress(4), kZone), "64500 | 198.18.0.0/16 | ZZ | lab | 2026-01-01"},
      {lab::OriginName(lab.RouterAddress(4), kZone), "64501 | 198.18.3.0/24 | ZZ | lab | 2026-02-02"},
      {lab::OriginName(lab.RouterAddress(5), kZone), "64500 | not a prefix | ZZ | lab"},
      {lab::OriginName(lab.TargetAddress(), kZone), "64501 64502 | 198.18.5.0/24 | ZZ | lab | 2026-03-03"},
      {std::string("AS64500.") + kZone, "64500 | ZZ | lab | 2026-01-01 | LABNET-A - Lab Network A, ZZ"},
      {std::string("AS64501.") + kZone, "64501 | ZZ | lab | 2026-02-02 | LABNET-B, ZZ"},
  };
  lab::StartLabDns(lab, {}, texts);
  ASSERT_EQ(lab.TargetAddress().rfind("198.18.5.", 0), 0u) << "the target's prefix above assumes this address";

  const std::vector<Expected> expected = {
      {"64500", "LABNET-A - Lab Network A, ZZ", "198.18.0.0/23", "AS64500 LABNET-A"},
      {"64500", "LABNET-A - Lab Network A, ZZ", "198.18.0.0/23", "AS64500 LABNET-A"},
      {nullptr, nullptr, nullptr, "AS???"},
      {"64501", "LABNET-B, ZZ", "198.18.3.0/24", "AS64501 LABNET-B"},
      {nullptr, nullptr, nullptr, "AS???"},
      {"64501 64502", "LABNET-B, ZZ", "198.18.5.0/24", "AS64501/64502 LABNET-B"},
  };

  lab::RunOptions options;
  options.timeout = 40s;
  const json out = lab::RunForJson(lab, {kProgram, "--json", "-z", "--asn-zone", kZone, lab.TargetAddress()}, options);
  ASSERT_EQ(out["rows"].size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i) {
    const json& row = out["rows"][i];
    EXPECT_EQ(row["asn"], expected[i].asn) << row;
    EXPECT_EQ(row["as_name"], expected[i].asName) << row;
    EXPECT_EQ(row["prefix"], expected[i].prefix) << row;
  }

  const lab::CommandResult human =
      lab.RunInClient({kProgram, "-z", "--asn-zone", kZone, lab.TargetAddress()}, options);
  EXPECT_EQ(human.exitStatus, 0) << human.err;
  const size_t header = human.out.find("Hop  IP");
  ASSERT_NE(header, std::string::npos) << human.out;
  EXPECT_NE(human.out.find("AS\n", header), std::string::npos) << human.out;
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string ip = i + 1 < expected.size() ? lab.RouterAddress(static_cast<int>(i + 1)) : lab.TargetAddress();
    const size_t line = human.out.find(ip, header);
    ASSERT_NE(line, std::string::npos) << human.out;
    const size_t end = human.out.find('\n', line);
    EXPECT_TRUE(human.out.substr(line, end - line).ends_with("  " + expected[i].cell)) << human.out;
  }

  const lab::CommandResult csv =
      lab.RunInClient({kProgram, "--csv", "-z", "--asn-zone", kZone, lab.TargetAddress()}, options);
  EXPECT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_NE(csv.out.find("worst_jitter_ms,asn,as_name,prefix\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",64500,\"LABNET-A - Lab Network A, ZZ\",198.18.0.0/23\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\n3," + lab.RouterAddress(3) + ","), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",64501 64502,\"LABNET-B, ZZ\",198.18.5.0/24\n"), std::string::npos) << csv.out;

  // Without -z the rows have no AS fields.
  const json plain = lab::RunForJson(lab, {kProgram, "--json", lab.TargetAddress()}, options);
  ASSERT_EQ(plain["rows"].size(), expected.size());
  for (const json& row : plain["rows"]) EXPECT_FALSE(row.contains("asn") || row.contains("as_name") || row.contains("prefix"));
}

TEST_F(AsnLab, WithoutADnsServerEveryResponderIsUnknownAndTheRunEnds) {
  // --dns names a port nobody listens on: every AS lookup fails, the run still ends with every
  // row, and no responder gets a network.
  lab::Lab lab(lab::NamedChain(2));
  lab::RunOptions options;
  options.timeout = 40s;
  const json out = lab::RunForJson(lab, {kProgram, "--json", "-n", "-z", "--dns", "127.0.0.1:9", lab.TargetAddress()}, options);
  ASSERT_EQ(out["rows"].size(), 3u) << out;
  for (const json& row : out["rows"]) {
    EXPECT_EQ(row["ip"].get<std::string>().rfind("198.18.", 0), 0u) << row;
    EXPECT_EQ(row["asn"], nullptr) << row;
  }
}

}  // namespace
