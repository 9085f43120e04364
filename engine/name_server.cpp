#include "engine/name_server.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "net/stack.h"

std::string PrimaryDnsServer;

std::string FirstIPv4NameServer(std::string_view resolvConf) {
  std::istringstream lines{std::string(resolvConf)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    if (TIdStack::IsDottedAddress(address)) return address;
  }
  return {};
}

void DiscoverPrimaryDnsServer() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::ifstream file("/etc/resolv.conf", std::ios::binary);
    if (!file) return;
    std::ostringstream text;
    text << file.rdbuf();
    PrimaryDnsServer = FirstIPv4NameServer(text.str());
  });
}
