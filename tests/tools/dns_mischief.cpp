// dns_mischief ADDRESS PORT MISCHIEF MAX_QUERIES SECONDS [IP=NAME]...: a DNS server over UDP for the
// lab that answers PTR questions for the given addresses (anything else gets a name error), with
// one kind of mischief:
//
//   none           plain answers
//   wrong-id-first every answer is preceded by the same answer carrying another ID
//   large          every answer carries additional records up to about 4 KB
//   huge           every answer carries additional records up to about 20 KB, beyond what a
//                  resolver's 8192-byte buffer takes
//   every-other    each client (address and port) gets no answer to its 1st, 3rd, 5th... query
//
// Bounded: stops after MAX_QUERIES queries or SECONDS seconds, or on SIGTERM/SIGINT. Prints
// "ready" once it listens, and on the way out one line:
// {"queries": N, "answered": N, "dropped": N, "wrong_id": N, "largest": BYTES}.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/tool_clock_and_stop.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tool::NowMs;
using tool::stopping;

void Put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// "198.18.0.2" -> "2.0.18.198.in-addr.arpa"
std::string ReverseName(const std::string& address) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = address.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(address.substr(start, dot - start));
  parts.push_back(address.substr(start));
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) name += *it + ".";
  return name + "in-addr.arpa";
}

Bytes EncodeName(const std::string& name) {
  Bytes out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out.push_back(static_cast<uint8_t>(dot - start));
    out.insert(out.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  out.push_back(0);
  return out;
}

// The question's name as text and where the question ends; false for a query we cannot read.
bool ReadQuestion(const Bytes& query, std::string& name, size_t& end) {
  size_t at = 12;
  while (at < query.size() && query[at] != 0) {
    const size_t length = query[at];
    if (length > 63 || at + 1 + length > query.size()) return false;
    if (!name.empty()) name += '.';
    name.append(query.begin() + static_cast<long>(at + 1), query.begin() + static_cast<long>(at + 1 + length));
    at += 1 + length;
  }
  end = at + 5;  // the root label, type and class
  return end <= query.size();
}

// The answer to `query`, with additional A records until it is at least `padTo` bytes long.
Bytes Answer(const Bytes& query, const std::map<std::string, std::string>& names, size_t padTo) {
  std::string asked;
  size_t questionEnd = 0;
  if (query.size() < 12 || !ReadQuestion(query, asked, questionEnd)) return {};
  for (char& c : asked) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = names.find(asked);
  Bytes reply(query.begin(), query.begin() + 2);  // the ID
  const bool known = found != names.end();
  Put16(reply, known ? 0x8580 : 0x8583);  // a response, authoritative, recursion; or a name error
  Put16(reply, 1);
  Put16(reply, known ? 1 : 0);
  Put16(reply, 0);
  const size_t extra = known && padTo > questionEnd ? (padTo - questionEnd) / 16 + 1 : 0;
  Put16(reply, static_cast<unsigned>(extra));
  reply.insert(reply.end(), query.begin() + 12, query.begin() + static_cast<long>(questionEnd));
  if (!known) return reply;
  const Bytes target = EncodeName(found->second);
  Put16(reply, 0xC00C);  // the question's name
  Put16(reply, 12);      // PTR
  Put16(reply, 1);
  Put16(reply, 0);
  Put16(reply, 60);
  Put16(reply, static_cast<unsigned>(target.size()));
  reply.insert(reply.end(), target.begin(), target.end());
  for (size_t i = 0; i < extra; ++i) {
    Put16(reply, 0xC00C);
    Put16(reply, 1);  // A
    Put16(reply, 1);
    Put16(reply, 0);
    Put16(reply, 60);
    Put16(reply, 4);
    reply.insert(reply.end(), {198, 18, 252, static_cast<uint8_t>(i)});
  }
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: dns_mischief ADDRESS PORT MISCHIEF MAX_QUERIES SECONDS [IP=NAME]...\n");
    return 2;
  }
  const std::string mischief = argv[3];
  const long maxQueries = std::atol(argv[4]);
  const int64_t deadline = NowMs() + std::atol(argv[5]) * 1000;
  std::map<std::string, std::string> names;
  for (int i = 6; i < argc; ++i) {
    const std::string record = argv[i];
    const size_t equals = record.find('=');
    if (equals == std::string::npos) continue;
    names[ReverseName(record.substr(0, equals))] = record.substr(equals + 1);
  }
  size_t padTo = 0;
  if (mischief == "large") padTo = 4000;
  if (mischief == "huge") padTo = 20000;
  if (padTo == 0 && mischief != "none" && mischief != "wrong-id-first" && mischief != "every-other") {
    std::fprintf(stderr, "dns_mischief: unknown mischief %s\n", mischief.c_str());
    return 2;
  }

  tool::StopOnTermOrInt();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (fd < 0 || inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("dns_mischief: socket");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  long queries = 0, answered = 0, dropped = 0, wrongId = 0;
  size_t largest = 0;
  std::map<std::pair<uint32_t, uint16_t>, long> perClient;
  Bytes buffer(65536);
  while (!stopping && queries < maxQueries && NowMs() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 12) continue;
    ++queries;
    const Bytes query(buffer.begin(), buffer.begin() + n);
    Bytes reply = Answer(query, names, padTo);
    if (reply.empty()) continue;
    if (mischief == "every-other" && ++perClient[{from.sin_addr.s_addr, from.sin_port}] % 2 == 1) {
      ++dropped;
      continue;
    }
    auto send = [&](const Bytes& datagram) {
      if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength) ==
          static_cast<ssize_t>(datagram.size()) && datagram.size() > largest)
        largest = datagram.size();
    };
    if (mischief == "wrong-id-first") {
      Bytes wrong = reply;
      wrong[0] ^= 0x5A;
      wrong[1] ^= 0xA5;
      send(wrong);
      ++wrongId;
    }
    send(reply);
    ++answered;
  }
  std::printf("{\"queries\": %ld, \"answered\": %ld, \"dropped\": %ld, \"wrong_id\": %ld, \"largest\": %zu}\n", queries,
              answered, dropped, wrongId, largest);
  std::fflush(stdout);
  close(fd);
  return 0;
}
