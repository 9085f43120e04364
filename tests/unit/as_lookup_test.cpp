// TAsLookup against a small DNS server of the test's own on a loopback UDP socket, which answers
// TXT questions from a table of raw record data (hostile bytes included), counts what it was
// asked, and stays silent for names it is told to ignore.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/as_lookup.h"
#include "engine/event_loop.h"

namespace {

using namespace std::chrono_literals;

// Builds one TXT character-string: a length byte, then the text, so Txt("ab") is "\x02ab". The
// text must fit in one length byte, at most 255 bytes.
std::string Txt(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

// Answers each TXT question whose name is in `records` with those record datas (one record each);
// a name in `silent` gets no reply; any other name gets a name error (RCODE 3).
class TxtServer {
public:
  // Port 0 in the zeroed address lets the kernel choose a free loopback port, which getsockname
  // reads back. The thread starts last, after fd_ and port_ are set.
  TxtServer(std::map<std::string, std::vector<std::string>> records, std::set<std::string> silent = {})
      : records_(std::move(records)), silent_(std::move(silent)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The join waits at most one 50 ms poll. Closing the socket only after the join keeps the
  // serving thread off a closed descriptor.
  ~TxtServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  // Locked because the serving thread increments the counts. A name never asked reads 0.
  int Asked(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    return asked_[name];
  }

private:
  void Serve() {
    // Bounded by the test's life: stop_ is checked every 50 ms.
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      // A timeout or error only loops back, so stop_ is rechecked.
      if (poll(&entry, 1, 50) <= 0) continue;
      char buffer[512];
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      // 17 bytes is the smallest question: a 12-byte header, the root label byte, and 4 bytes of
      // type and class.
      if (got < 17) continue;
      const std::string query(buffer, static_cast<size_t>(got));
      std::string name;
      // Labels start after the 12-byte header. Each length byte is followed by that many
      // characters, joined with dots until the zero byte.
      size_t at = 12;
      while (at < query.size() && query[at] != 0) {
        const size_t length = static_cast<uint8_t>(query[at]);
        if (!name.empty()) name += '.';
        name += query.substr(at + 1, length);
        at += length + 1;
      }
      // `at` rests on the terminating zero; one byte for it plus 4 for type and class ends the
      // question.
      const size_t questionEnd = at + 5;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Counted before the silence check, so silent names are counted too, which the destruction
        // test relies on.
        ++asked_[name];
      }
      if (silent_.count(name) != 0 || questionEnd > query.size()) continue;
      // The header and question are copied, keeping the query's ID and question count.
      std::string reply = query.substr(0, questionEnd);
      // 0x81 marks a response with recursion desired. 0x80 adds recursion available with RCODE 0,
      // and 0x83 the same with RCODE 3.
      reply[2] = static_cast<char>(0x81);
      const auto found = records_.find(name);
      reply[3] = static_cast<char>(found == records_.end() ? 0x83 : 0x80);
      const size_t answers = found == records_.end() ? 0 : found->second.size();
      // The answer count is written as one low byte, so a table entry must hold fewer than 256
      // records.
      reply[6] = 0;
      reply[7] = static_cast<char>(answers);
      if (found != records_.end())
        for (const std::string& data : found->second) {
          // Each record points back to the question name at offset 12 (0xC00C) and has type TXT
          // (16), class IN (1) and TTL 60 s.
          reply += std::string("\xC0\x0C\x00\x10\x00\x01\x00\x00\x00\x3C", 10);
          // A big-endian 16-bit data length, then the table's bytes unchanged, so malformed record
          // data reaches the client as given.
          reply += static_cast<char>(data.size() >> 8);
          reply += static_cast<char>(data.size() & 0xFF);
          reply += data;
        }
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }

  // Read only after construction, so the serving thread reads it without a lock.
  std::map<std::string, std::vector<std::string>> records_;
  std::set<std::string> silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, int> asked_;
  std::thread thread_;
};

// Asks every address and runs the loop until each has its result (at most 10 s).
std::map<std::string, TAsInfo> LookUpAll(int port, const std::vector<std::string>& addresses, int timeoutMs = 2000) {
  // If the deadline passes first, the map returned is missing the unanswered addresses.
  auto loop = std::make_shared<TEventLoop>();
  std::map<std::string, TAsInfo> results;
  TAsLookupSettings settings;
  settings.DnsServer = "127.0.0.1";
  settings.DnsPort = port;
  settings.TimeoutMs = timeoutMs;
  TAsLookup lookup(settings, loop, [&](const TAsInfo& info) { results[info.Address] = info; });
  for (const std::string& address : addresses) lookup.Ask(address);
  // The results map would hide a repeat, so the tests check single asking through the server's
  // counts.
  lookup.Ask(addresses.front());  // asked once only
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  loop->Run([&] { return results.size() == addresses.size() || std::chrono::steady_clock::now() > deadline; });
  return results;
}

const char kName[] = "64500 | ZZ | arin | 2026-01-01 | LABNET-A - Lab Network A, ZZ";

TEST(AsLookup, NumbersNamesAndPrefixesWithOneNameQueryPerAs) {
  TxtServer server({
      {"1.0.18.198.origin.asn.cymru.com", {Txt("64500 | 198.18.0.0/24 | ZZ | arin | 2026-01-01")}},
      {"2.0.18.198.origin.asn.cymru.com", {Txt("64500 | 198.18.0.0/24 | ZZ | arin | 2026-01-01")}},
      // Two prefixes: the more specific one wins; its answer split over two strings.
      {"3.0.18.198.origin.asn.cymru.com",
       {Txt("64500 | 198.18.0.0/15 | ZZ | arin | 2026-01-01"), Txt("64501 64502 | 198.18.0.0/2") + Txt("5 | ZZ | arin | ")}},
      {"AS64500.asn.cymru.com", {Txt(kName)}},
      {"AS64501.asn.cymru.com", {Txt("64501 | ZZ | ripencc | 2026-01-01 | LABNET-B, ZZ")}},
  });
  const auto results = LookUpAll(server.Port(), {"198.18.0.1", "198.18.0.2", "198.18.0.3"});
  ASSERT_EQ(results.size(), 3u);
  const TAsInfo& first = results.at("198.18.0.1");
  EXPECT_EQ(first.Numbers, std::vector<uint32_t>{64500});
  EXPECT_EQ(first.Prefix, "198.18.0.0/24");
  EXPECT_EQ(first.Name, "LABNET-A - Lab Network A, ZZ");
  EXPECT_EQ(first.ColumnText(), "AS64500 LABNET-A");
  EXPECT_EQ(first.Problem, "");
  EXPECT_EQ(results.at("198.18.0.2").Name, first.Name);
  const TAsInfo& multi = results.at("198.18.0.3");
  EXPECT_EQ(multi.NumberText(), "64501 64502");
  EXPECT_EQ(multi.Prefix, "198.18.0.0/25");
  // Numbers are joined by "/" in the column and by a space in NumberText. The name shown is
  // AS64501's, the first number's.
  EXPECT_EQ(multi.ColumnText(), "AS64501/64502 LABNET-B");
  // Two addresses in AS64500 share one name query.
  EXPECT_EQ(server.Asked("AS64500.asn.cymru.com"), 1);
  EXPECT_EQ(server.Asked("1.0.18.198.origin.asn.cymru.com"), 1);
}

TEST(AsLookup, MissingMalformedHostileAndSilentAnswersEachEndWithAReason) {
  struct Case {
    std::string address;
    std::vector<std::string> records;  // for its origin name; none: a name error
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"198.18.1.1", {}, "no answer"},
      {"198.18.1.2", {Txt("64500 | 198.18.0.0/24 | ZZ | arin")}, "malformed answer"},
      {"198.18.1.3", {std::string("\xFF\x00\x01", 3)}, "Malformed TXT record"},  // a length past the data
      {"198.18.1.4", {Txt(std::string("64500 | 198.18.0.0/24 | ZZ | arin | \n\x01\x80", 39))}, "malformed answer"},
      {"198.18.1.5", {Txt("4294967296 | 198.18.0.0/24 | ZZ | arin | 2026-01-01")}, "malformed answer"},
      {"198.18.1.6", {}, "TimedOut"},  // silent, below
  };
  std::map<std::string, std::vector<std::string>> records;
  for (const Case& c : cases)
    if (!c.records.empty()) {
      const std::string last = c.address.substr(c.address.rfind('.') + 1);
      records[last + ".1.18.198.origin.asn.cymru.com"] = c.records;
    }
  TxtServer server(records, {"6.1.18.198.origin.asn.cymru.com"});
  std::vector<std::string> addresses;
  for (const Case& c : cases) addresses.push_back(c.address);
  addresses.push_back("not an address");
  // A 300 ms timeout keeps the silent case short.
  const auto results = LookUpAll(server.Port(), addresses, 300);
  ASSERT_EQ(results.size(), addresses.size());
  for (const Case& c : cases) {
    const TAsInfo& info = results.at(c.address);
    EXPECT_FALSE(info.Found()) << c.address;
    EXPECT_EQ(info.Problem, c.problem) << c.address;
    // Every failure shows the same column text, whatever its reason.
    EXPECT_EQ(info.ColumnText(), "AS???");
  }
  EXPECT_EQ(results.at("not an address").Problem, "not an address");
}

// The AS-name answer lacks its name field, so only the number is shown.
TEST(AsLookup, AnAsWithoutANameStillShowsItsNumber) {
  TxtServer server({{"9.9.18.198.origin.asn.cymru.com", {Txt("64509 | 198.18.9.0/24 | ZZ | arin | 2026-01-01")}},
                    {"AS64509.asn.cymru.com", {Txt("64509 | ZZ | arin | 2026-01-01")}}});  // malformed
  const auto results = LookUpAll(server.Port(), {"198.18.9.9"});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.at("198.18.9.9").ColumnText(), "AS64509");
  EXPECT_EQ(results.at("198.18.9.9").Name, "");
}

TEST(AsLookup, DestroyingItWhileServersAreSilentEndsAtOnceAndDeliversNothing) {
  TxtServer server({}, {"1.2.18.198.origin.asn.cymru.com", "2.2.18.198.origin.asn.cymru.com"});
  auto loop = std::make_shared<TEventLoop>();
  int delivered = 0;
  TAsLookupSettings settings;
  settings.DnsServer = "127.0.0.1";
  settings.DnsPort = server.Port();
  // A 20 s timeout, against the 2 s limit below, shows that destruction does not wait for it.
  settings.TimeoutMs = 20000;
  const auto start = std::chrono::steady_clock::now();
  {
    TAsLookup lookup(settings, loop, [&](const TAsInfo&) { ++delivered; });
    lookup.Ask("198.18.2.1");
    lookup.Ask("198.18.2.2");
    // Bounded: both questions reach the server within a second or the test fails below.
    for (int i = 0; i < 100 && server.Asked("2.2.18.198.origin.asn.cymru.com") == 0; ++i)
      std::this_thread::sleep_for(10ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Anything posted to the loop before destruction would run here, so a count of 0 means nothing
  // was delivered.
  loop->ProcessPending();
  EXPECT_EQ(delivered, 0);
  // Each question is sent once, with no retry before destruction.
  EXPECT_EQ(server.Asked("1.2.18.198.origin.asn.cymru.com"), 1);
}

}  // namespace
