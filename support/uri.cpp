#include "support/uri.h"

#include <arpa/inet.h>

#include <algorithm>

#include "support/text8.h"

namespace {

constexpr std::string::size_type npos = std::string::npos;

// The text after the first occurrence of `mark`, or empty text when there is none; `text` keeps
// what came before it.
std::string SplitOffAfter(std::string& text, char mark) {
  const auto at = text.find(mark);
  if (at == npos) return {};
  std::string after = text.substr(at + 1);
  text.erase(at);
  return after;
}

bool IsIPv6Literal(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// An IPv6 address, with or without a zone id, is written in brackets in a URI.
bool NeedsBrackets(const std::string& host) { return IsIPv6Literal(host.substr(0, host.find('%'))); }

// The host as typed, before the splitter cut it at its first colon: a port with colons in it was
// the rest of an IPv6 address, which would otherwise be traced as a different host.
std::string HostAsTyped(const TIdURI& uri) {
  return uri.Port.find(':') == npos ? uri.Host : uri.Host + ":" + uri.Port;
}

// Refuses typed hosts that are IPv6 addresses this program cannot trace, or texts that only look
// like one, rather than tracing whatever part of them the splitter kept.
void CheckIPv6Host(const TIdURI& uri) {
  const std::string typed = HostAsTyped(uri);
  const auto percent = typed.find('%');
  const std::string address = typed.substr(0, percent);
  // A zone id names an interface of this machine; a trace goes out by the routing table, which
  // picks the interface itself.
  if (percent != npos && IsIPv6Literal(address))
    throw EIdURIException("IPv6 zone ids (\"%\" and an interface) are not supported: " + typed);
  // A first group of hex digits with more colons after the port's: no name and port, but a broken
  // address.
  if (uri.Port.find(':') != npos && uri.Host.find_first_not_of("0123456789abcdefABCDEF") == npos)
    throw EIdURIException("Not a valid IPv6 address: " + typed);
}

}  // namespace

TIdURI::TIdURI(const std::string& text) {
  if (!text.empty()) ParseURI(text);
}

void TIdURI::ParseURI(const std::string& text) {
  // Texts are single-byte here, so no byte can be the trail byte of a double-byte character and
  // every backslash is replaced.
  SourceText = text;
  std::replace(SourceText.begin(), SourceText.end(), '\\', '/');
  Protocol.clear();
  UserName.clear();
  Password.clear();
  Host.clear();
  Port.clear();
  Path.clear();
  Document.clear();
  Params.clear();
  Fragment.clear();

  std::string rest = SourceText;
  const auto schemeEnd = rest.find("://");
  const bool absolute = schemeEnd != npos;

  if (absolute) {
    Protocol = rest.substr(0, schemeEnd);
    rest.erase(0, schemeEnd + 3);

    // The authority runs up to the first "/", which is consumed with it.
    std::string authority;
    const auto slash = rest.find('/');
    if (slash == npos) {
      authority = rest;
      rest.clear();
    } else {
      authority = rest.substr(0, slash);
      rest.erase(0, slash + 1);
    }

    const auto at = authority.find('@');
    if (at != npos) {
      Password = authority.substr(0, at);
      authority.erase(0, at + 1);
    }
    UserName = Password;
    Password = SplitOffAfter(UserName, ':');
    if (UserName.empty()) Password.clear();

    // An IPv6 literal is written in brackets, its port after them: "[2001:db8::1]:8080".
    const auto closing = authority.find(']');
    if (authority.starts_with('[') && closing != npos) {
      Host = authority.substr(1, closing - 1);
      const std::string after = authority.substr(closing + 1);
      if (after.starts_with(':')) Port = after.substr(1);
    } else {
      Host = authority;
      Port = SplitOffAfter(Host, ':');
    }
  }

  // Path, document and parameters. Parameters start at the first "?", or at the first "=" when
  // there is no "?"; the path ends at the last "/" before them.
  auto query = rest.find('?');
  if (query == npos) query = rest.find('=');
  const auto lastSlash = query == npos ? rest.rfind('/') : rest.rfind('/', query);
  const std::string::size_type pathLength = lastSlash == npos ? 0 : lastSlash + 1;

  Path = (absolute ? "/" : "") + rest.substr(0, pathLength);
  if (query != npos) {
    Document = rest.substr(0, query);
    Params = rest.substr(query);
  } else {
    Document = rest;
  }
  Document.erase(0, pathLength);

  // Only the absolute form splits a fragment off the document; "host#word" typed alone stays whole.
  if (absolute) Fragment = SplitOffAfter(Document, '#');
  if (Fragment.empty()) Fragment = SplitOffAfter(Params, '#');
}

std::string TIdURI::ComposeURI(bool withUser, bool withFragment) const {
  if (Protocol.empty()) throw EIdURIException("Protocol field is empty");
  std::string result = Protocol + "://";
  if (withUser && !UserName.empty()) {
    result += UserName;
    if (!Password.empty()) result += ":" + Password;
    result += "@";
  }
  if (Host.empty()) throw EIdURIException("Host field is empty");
  result += NeedsBrackets(Host) ? "[" + Host + "]" : Host;
  if (!Port.empty()) result += ":" + Port;
  result += Path + Document + Params;
  if (withFragment && !Fragment.empty()) result += "#" + Fragment;
  return result;
}

void NormalizeURI(TIdURI* uri, const std::string& defaultProtocol, const std::string& defaultHost) {
  if (uri == nullptr) throw EAssertionFailed("Assertion failure", "VelURI", 70);
  if (uri->Protocol.empty()) uri->Protocol = defaultProtocol;
  // A bare name typed without protocol was split as a relative path and document.
  if (uri->Host.empty()) {
    uri->Host = uri->Path + uri->Document;
    uri->Path.clear();
    uri->Document.clear();
  }
  if (uri->Host.empty()) uri->Host = defaultHost;
  // Split the joined text again so that a port or user part carried in the moved text gets its
  // own field.
  uri->ParseURI(uri->ComposeURI(true, true));
  uri->Path = CleanPath(uri->Path);
}

std::string DisplayURI(const TIdURI* uri) {
  if (uri == nullptr) throw EAssertionFailed("Assertion failure", "VelURI", 112);
  if (IsSpecialScheme(uri->Protocol)) return uri->Protocol + ":" + uri->Document;
  return uri->ComposeURI(true, true);
}

bool IsSpecialScheme(const std::string& protocol) {
  for (const char* special : {"mailto", "javascript", "news", "about"})
    if (EqualsAsciiIgnoringCase(protocol, special)) return true;
  return false;
}

std::string CleanPath(const std::string& path) {
  std::string work = path;
  if (!work.empty() && work.back() != '/') work += '/';

  std::string result;
  for (std::string::size_type i = 0; i < work.size(); ++i) {
    const char c = work[i];
    if (c == '/') {
      if (i == 0)
        result = "/";
      else if (result.empty() || result.back() != '/')
        result += '/';
    } else if (c == '.' && !result.empty() && result.back() == '/' && i + 1 < work.size() &&
               work[i + 1] == '.') {
      // ".." climbs one level: drop the separator, then the segment before it.
      result.pop_back();
      while (!result.empty() && result.back() != '/') result.pop_back();
      ++i;
    } else {
      result += c;
    }
  }
  return result;
}

std::string TrimAddressText(const std::string& text) {
  return std::string(TrimBlanks(text));
}

TTypedAddress ReduceTypedAddress(const std::string& typed) {
  TIdURI uri(TrimAddressText(typed));
  NormalizeURI(uri, "http", "LocalHost");
  CheckIPv6Host(uri);
  TTypedAddress result;
  result.Display = DisplayURI(uri);
  result.Host = uri.Host;
  return result;
}
