// What -z costs: the real zentiq-trace over a lab route with and without AS lookups, the lab's
// dnsmasq answering the routers' names and their IP-to-ASN TXT names. The AS of each responder is
// asked as soon as its address arrives, beside its name, so a trace with -z should take at most
// one DNS round trip (the AS name query after the origin one) longer than without. Prints the
// medians, their difference and one DNS round trip as dig measures it against the same server.
//
//   asn_lab_bench [RUNS]   (default 7; needs root for the lab's namespaces)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "lab_dns_support.h"
#include "lab_support.h"

namespace {

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
constexpr char kZone[] = "asn.lab.test";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// dig's "Query time: N msec" for one TXT question, in ms; -1 when it did not answer.
double DigMs(const lab::Lab& lab, const std::string& server, const std::string& name) {
  const lab::CommandResult run = lab.RunInClient({"dig", "+time=1", "+tries=1", "@" + server, "TXT", name});
  const size_t at = run.out.find("Query time: ");
  return at == std::string::npos ? -1 : std::atof(run.out.c_str() + at + 12);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::printf("asn_lab_bench: no lab here (%s)\n", reason.c_str());
    return 0;
  }
  lab::Lab lab(lab::NamedChain(6));
  std::vector<std::pair<std::string, std::string>> texts;
  for (int k = 1; k <= lab.RouterCount(); ++k)
    texts.push_back({lab::OriginName(lab.RouterAddress(k), kZone),
                     std::to_string(64500 + k % 2) + " | 198.18.0.0/16 | ZZ | lab | 2026-01-01"});
  texts.push_back({std::string("AS64500.") + kZone, "64500 | ZZ | lab | 2026-01-01 | LABNET-A, ZZ"});
  texts.push_back({std::string("AS64501.") + kZone, "64501 | ZZ | lab | 2026-01-01 | LABNET-B, ZZ"});
  const std::string dns = lab::StartLabDns(lab, {}, texts);

  lab::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  std::vector<double> plain, withAs, roundTrips;
  // Alternated, so that a slow moment of the machine weighs on both.
  for (int run = 0; run < runs; ++run) {
    const lab::CommandResult a = lab.RunInClient({kProgram, "--json", lab.TargetAddress()}, options);
    const lab::CommandResult b =
        lab.RunInClient({kProgram, "--json", "-z", "--asn-zone", kZone, lab.TargetAddress()}, options);
    if (a.exitStatus != 0 || b.exitStatus != 0 || b.out.find("\"asn\":\"6450") == std::string::npos) {
      std::printf("asn_lab_bench: a trace failed\n%s%s", a.err.c_str(), b.err.c_str());
      return 1;
    }
    plain.push_back(a.wall.count());
    withAs.push_back(b.wall.count());
    roundTrips.push_back(DigMs(lab, dns, lab::OriginName(lab.RouterAddress(1), kZone)));
  }
  const double difference = Median(withAs) - Median(plain);
  const double roundTrip = Median(roundTrips);
  std::printf("route of %d routers, %d runs each, medians:\n", lab.RouterCount(), runs);
  std::printf("  without -z  %8.1f ms\n  with -z     %8.1f ms   (x%.2f)\n", Median(plain), Median(withAs),
              Median(withAs) / std::max(Median(plain), 0.001));
  std::printf("  difference  %8.1f ms; one DNS round trip (dig) %.1f ms\n", difference, roundTrip);
  return 0;
}
