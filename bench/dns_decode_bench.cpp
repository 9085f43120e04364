// Decoding DNS replies: the resolver's ParseReply (header checks, question, every record into its
// class) side by side with ldns's ldns_wire2pkt over the same bytes in the same run. Reported as
// messages per second ("items_per_second").
//
//   build/bin/dns_decode_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "net/dns_resolver.h"
#include "tests/unit/dns_bytes.h"

#ifdef ZT_HAVE_LDNS
#include <ldns/ldns.h>
#endif

using dnsbytes::Bytes;

namespace {

constexpr int kId = 0x2B67;

// What a recursive server answers for a hop's PTR question: the question echoed and one PTR.
std::string PtrReply() {
  return Bytes()
      .Header(kId, 0x8180, 1, 1)
      .Question("1.0.18.198.in-addr.arpa", 12)
      .Pointer(12)
      .Fields(12, Bytes().Name("ae-1-3104.ear2.fra1.example.net"), 3600);
}

// A large reply with name compression throughout: 20 MX answers whose exchanges share the zone's
// name, 4 NS in authority, 20 additional A records for the exchanges and name servers, a TXT.
std::string LargeReply() {
  Bytes reply;
  reply.Header(kId, 0x8180, 1, 21, 4, 20).Question("example.net", 15);
  const int zone = 12;  // "example.net" in the question
  std::vector<int> exchanges;
  for (int i = 0; i < 20; ++i) {
    reply.Pointer(zone).U16(15).U16(1).U32(300);
    std::string label = "mx" + std::to_string(i);
    reply.U16(static_cast<int>(2 + 1 + label.size() + 2)).U16(10 + i);
    exchanges.push_back(static_cast<int>(reply.Size()));
    reply.U8(static_cast<int>(label.size())).Raw(label).Pointer(zone);
  }
  reply.Pointer(zone).Fields(16, Bytes().U8(25).Raw("v=spf1 mx -all ~~~~~~~~~~").U8(11).Raw("second text"));
  std::vector<int> servers;
  for (int i = 0; i < 4; ++i) {
    reply.Pointer(zone).U16(2).U16(1).U32(86400);
    std::string label = "ns" + std::to_string(i);
    reply.U16(static_cast<int>(1 + label.size() + 2));
    servers.push_back(static_cast<int>(reply.Size()));
    reply.U8(static_cast<int>(label.size())).Raw(label).Pointer(zone);
  }
  for (int i = 0; i < 16; ++i) reply.Pointer(exchanges[static_cast<size_t>(i)]).Fields(1, Bytes().U8(198).U8(18).U8(2).U8(i), 300);
  for (int i = 0; i < 4; ++i) reply.Pointer(servers[static_cast<size_t>(i)]).Fields(1, Bytes().U8(198).U8(18).U8(3).U8(i), 300);
  return reply;
}

void DecodeWithResolver(benchmark::State& state, const std::string& reply, int records) {
  TIdDNSResolver resolver;
  resolver.Header.Id = kId;
  for (auto _ : state) {
    resolver.ParseReply(reply);
    benchmark::DoNotOptimize(resolver.QueryResult.Count());
  }
  if (resolver.QueryResult.Count() != records) throw std::runtime_error("the reply did not decode whole");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

void BM_Zentiq_PtrAnswer(benchmark::State& state) { DecodeWithResolver(state, PtrReply(), 1); }
void BM_Zentiq_LargeAnswer(benchmark::State& state) { DecodeWithResolver(state, LargeReply(), 45); }
BENCHMARK(BM_Zentiq_PtrAnswer);
BENCHMARK(BM_Zentiq_LargeAnswer);

#ifdef ZT_HAVE_LDNS
void DecodeWithLdns(benchmark::State& state, const std::string& reply, size_t records) {
  size_t decoded = 0;
  for (auto _ : state) {
    ldns_pkt* packet = nullptr;
    ldns_status status = ldns_wire2pkt(&packet, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    if (status != LDNS_STATUS_OK) throw std::runtime_error(ldns_get_errorstr_by_id(status));
    decoded = ldns_pkt_ancount(packet) + ldns_pkt_nscount(packet) + ldns_pkt_arcount(packet);
    benchmark::DoNotOptimize(packet);
    ldns_pkt_free(packet);
  }
  if (decoded != records) throw std::runtime_error("ldns did not decode the reply whole");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

void BM_Ldns_PtrAnswer(benchmark::State& state) { DecodeWithLdns(state, PtrReply(), 1); }
void BM_Ldns_LargeAnswer(benchmark::State& state) { DecodeWithLdns(state, LargeReply(), 45); }
BENCHMARK(BM_Ldns_PtrAnswer);
BENCHMARK(BM_Ldns_LargeAnswer);
#endif

}  // namespace

BENCHMARK_MAIN();
