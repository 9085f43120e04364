/*
 * Picks a DNS server out of resolv.conf text. A line-by-line scan keeps the first nameserver line
 * whose address passes a test, and an IPv4 address is preferred over an IPv6 one.
 * DiscoverPrimaryDnsServer runs that scan once over the system file to fill the shared
 * PrimaryDnsServer.
 */
#include "engine/name_server.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "net/stack.h"

std::string PrimaryDnsServer;

namespace {

// The address of the first "nameserver" line whose address `accepted` takes, else empty.
template <class Accepted>
std::string FirstNameServerOf(std::string_view resolvConf, Accepted accepted) {
  std::istringstream lines{std::string(resolvConf)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    // Lines with fewer than two words are skipped, and so are lines with another keyword, such as
    // a commented-out "# nameserver"; words after the address are ignored.
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    if (accepted(address)) return address;
  }
  return {};
}

}  // namespace

std::string FirstIPv4NameServer(std::string_view resolvConf) {
  return FirstNameServerOf(resolvConf, TIdStack::IsDottedAddress);
}

std::string FirstNameServer(std::string_view resolvConf) {
  if (std::string v4 = FirstIPv4NameServer(resolvConf); !v4.empty()) return v4;
  return FirstNameServerOf(resolvConf, TIdStack::IsIPv6Address);
}

void DiscoverPrimaryDnsServer() {
  static std::once_flag once;
  // A missing file leaves PrimaryDnsServer empty, and the early return still counts as the one
  // run.
  std::call_once(once, [] {
    std::ifstream file("/etc/resolv.conf", std::ios::binary);
    if (!file) return;
    std::ostringstream text;
    text << file.rdbuf();
    PrimaryDnsServer = FirstNameServer(text.str());
  });
}
