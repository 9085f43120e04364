#include "support/uri.h"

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

    Host = authority;
    Port = SplitOffAfter(Host, ':');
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
  result += Host;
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
  TTypedAddress result;
  result.Display = DisplayURI(uri);
  result.Host = uri.Host;
  return result;
}
