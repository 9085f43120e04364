#pragma once
// Whether a web page can be shown without a connection, and whether there is one.

#include <string>
#include <string_view>

// The parts of a web address, as positions into it are cut by the usual splitter:
// scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" or "#" extra].
struct TUrlParts {
  std::string Scheme;
  std::string UserName;
  std::string Password;
  std::string HostName;
  std::string Port;
  std::string UrlPath;
  std::string ExtraInfo;
};

// False when the text is not a web address: no scheme (letter, then letters, digits, "+", "-",
// "."), followed by ":", or a port that is not a number up to 65535. Nothing is decoded.
bool SplitUrl(std::string_view address, TUrlParts& parts);

// The scheme and the path of an address; "" when it cannot be split.
std::string UrlScheme(std::string_view address);
std::string UrlPath(std::string_view address);

// An "http" address needs the network unless its path names an existing local file (not a
// folder); every other address, one that cannot be split included, needs none.
bool NeedsNoConnection(std::string_view address);

// True when a routing table in the text format of /proc/net/route has a default route that is up.
bool HasDefaultRoute(std::string_view routeTable);
// HasDefaultRoute over /proc/net/route: the machine can reach beyond its own networks.
bool IsInternetConnected();
