#pragma once
// Splitting a typed address into its parts, completing it and joining it again. The windows and
// zentiq-trace use only the host part; the rest serves to find it and to show the address back.

#include <string>

#include "base/exceptions.h"

// Raised when a URI cannot be joined: "Protocol field is empty" or "Host field is empty".
class EIdURIException : public EIdException {
  using EIdException::EIdException;
};

class TIdURI {
public:
  TIdURI() = default;
  // An empty text leaves every field empty; any other text is split by ParseURI.
  explicit TIdURI(const std::string& text);

  // Replaces every field from the text. Never fails: any text splits into some fields.
  void ParseURI(const std::string& text);
  // The fields joined into one text; raises EIdURIException when Protocol or Host is empty.
  std::string ComposeURI(bool withUser, bool withFragment) const;

  std::string SourceText;  // the text last parsed, every backslash turned into "/"
  std::string Protocol;    // text before "://", case kept
  std::string UserName;
  std::string Password;
  std::string Host;
  std::string Port;      // not validated as a number
  std::string Path;      // up to and including the last "/" before the document
  std::string Document;  // last segment after Path
  std::string Params;    // from the first "?" (or, without one, the first "=") on, no fragment
  std::string Fragment;  // text after "#"
};

// Completes the URI with a default protocol and host and splits the joined text again, so that a
// bare name typed without protocol lands in Host. Both windows pass "http" and "LocalHost".
// A null URI fails with EAssertionFailed.
void NormalizeURI(TIdURI* uri, const std::string& defaultProtocol, const std::string& defaultHost);
inline void NormalizeURI(TIdURI& uri, const std::string& defaultProtocol, const std::string& defaultHost) {
  NormalizeURI(&uri, defaultProtocol, defaultHost);
}

// The text to show back to the user: "proto:document" for the special schemes, else the joined
// URI (which raises "Host field is empty" when the host is missing). A null URI: EAssertionFailed.
std::string DisplayURI(const TIdURI* uri);
inline std::string DisplayURI(const TIdURI& uri) { return DisplayURI(&uri); }

// "mailto", "javascript", "news" or "about", in any letter case.
bool IsSpecialScheme(const std::string& protocol);

// Collapses runs of "/", climbs one level for each "..", and ends a non-empty path with "/".
std::string CleanPath(const std::string& path);

// Removes leading and trailing blanks and control characters (bytes 0 to 32), as the windows do
// with the address box's text before splitting it.
std::string TrimAddressText(const std::string& text);

// What a trace (or a whois lookup) takes from the typed address: the text to put back into the
// address box and the host to use.
struct TTypedAddress {
  std::string Display;
  std::string Host;
};

// The whole calling order of the windows: trim, split, NormalizeURI with "http" and "LocalHost",
// DisplayURI. Raises EIdURIException ("Host field is empty") when no host can be found.
TTypedAddress ReduceTypedAddress(const std::string& typed);
