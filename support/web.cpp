/*
 * Splits web addresses into their parts and answers two questions: whether an address can be shown
 * without the network, and whether a default route is up. UrlScheme and UrlPath each split the
 * address again through SplitUrl and take one field. NeedsNoConnection combines the two with a
 * look at the local file system, and IsInternetConnected feeds /proc/net/route to HasDefaultRoute.
 */
#include "support/web.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "support/text8.h"

namespace {

bool IsSchemeChar(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

bool IsPortNumber(std::string_view port) {
  // Five digits at most keeps value below 100000, so it cannot overflow. Leading zeros pass, so
  // "08080" counts as 8080, while an empty port or "65536" fails.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

bool SplitInto(std::string_view address, TUrlParts& parts);

}  // namespace

bool SplitUrl(std::string_view address, TUrlParts& parts) {
  // The parts are reset before and after the split, so a failed split never leaves fields from an
  // earlier or partial one.
  parts = TUrlParts{};
  const bool split = SplitInto(address, parts);
  if (!split) parts = TUrlParts{};
  return split;
}

namespace {

bool SplitInto(std::string_view address, TUrlParts& parts) {
  const size_t colon = address.find(':');
  // A one-letter scheme counts too: "C:/dir/page.htm" gives scheme "C" and path "/dir/page.htm".
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(address[0])))
    return false;
  for (size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(static_cast<unsigned char>(address[i]))) return false;
  parts.Scheme = std::string(address.substr(0, colon));

  std::string_view rest = address.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    // The last "@" ends the user part, so a user name may itself hold "@"; the password starts
    // after that part's first ":".
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view user = authority.substr(0, at);
      const size_t split = user.find(':');
      parts.UserName = std::string(user.substr(0, split));
      if (split != std::string_view::npos) parts.Password = std::string(user.substr(split + 1));
      authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 host has colons of its own; only one after "]" starts the port.
    const size_t hostEnd = authority.starts_with("[") ? authority.find(']') : 0;
    // For "[::1]:8080" the search starts at "]" (position 4) and finds the colon at 5, which gives
    // port "8080" and host "[::1]" with its brackets. A "[" without "]" keeps the whole authority
    // as the host.
    const size_t portColon = authority.find(':', hostEnd == std::string_view::npos ? 0 : hostEnd);
    if (portColon != std::string_view::npos && hostEnd != std::string_view::npos) {
      const std::string_view port = authority.substr(portColon + 1);
      if (!IsPortNumber(port)) return false;
      parts.Port = std::string(port);
      authority = authority.substr(0, portColon);
    }
    parts.HostName = std::string(authority);
  }
  // ExtraInfo keeps its leading "?" or "#": "/a/b.htm?x#y" gives path "/a/b.htm" and extra "?x#y".
  const size_t extra = std::min(rest.find_first_of("?#"), rest.size());
  parts.UrlPath = std::string(rest.substr(0, extra));
  parts.ExtraInfo = std::string(rest.substr(extra));
  return true;
}

}  // namespace

std::string UrlScheme(std::string_view address) {
  TUrlParts parts;
  return SplitUrl(address, parts) ? parts.Scheme : std::string();
}

std::string UrlPath(std::string_view address) {
  TUrlParts parts;
  return SplitUrl(address, parts) ? parts.UrlPath : std::string();
}

bool NeedsNoConnection(std::string_view address) {
  if (!EqualsAsciiIgnoringCase(UrlScheme(address), "http")) return true;
  const std::string path = UrlPath(address);
  struct stat st {};
  // The path is looked up on this machine as given; a missing path or a folder means the page must
  // be fetched.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool HasDefaultRoute(std::string_view routeTable) {
  constexpr unsigned long kRouteUp = 0x1;
  std::istringstream lines{std::string(routeTable)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask))
      continue;
    // Destination and mask are hex fields, and both all zero mark the default route; short rows
    // and flags that are not hex are skipped.
    if (destination != "00000000" || mask != "00000000") continue;
    unsigned long flagBits = 0;
    try {
      flagBits = std::stoul(flags, nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if (flagBits & kRouteUp) return true;
  }
  return false;
}

bool IsInternetConnected() {
  std::ifstream file("/proc/net/route");
  if (!file) return false;
  std::ostringstream table;
  table << file.rdbuf();
  return HasDefaultRoute(table.str());
}
