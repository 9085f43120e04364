// Splitting, completing and showing back typed addresses.

#include <gtest/gtest.h>

#include <string>

#include "support/uri.h"

namespace {

struct Fields {
  std::string Protocol, UserName, Password, Host, Port, Path, Document, Params, Fragment;
};

Fields FieldsOf(const TIdURI& uri) {
  return {uri.Protocol, uri.UserName, uri.Password, uri.Host,    uri.Port,
          uri.Path,     uri.Document, uri.Params,   uri.Fragment};
}

void ExpectFields(const Fields& actual, const Fields& expected, const std::string& input) {
  SCOPED_TRACE("input: \"" + input + "\"");
  EXPECT_EQ(actual.Protocol, expected.Protocol);
  EXPECT_EQ(actual.UserName, expected.UserName);
  EXPECT_EQ(actual.Password, expected.Password);
  EXPECT_EQ(actual.Host, expected.Host);
  EXPECT_EQ(actual.Port, expected.Port);
  EXPECT_EQ(actual.Path, expected.Path);
  EXPECT_EQ(actual.Document, expected.Document);
  EXPECT_EQ(actual.Params, expected.Params);
  EXPECT_EQ(actual.Fragment, expected.Fragment);
}

TEST(ParseURI, SplitsEveryFieldAsTyped) {
  struct Case {
    std::string input;
    Fields expected;  // Protocol, UserName, Password, Host, Port, Path, Document, Params, Fragment
  };
  const Case cases[] = {
      {"", {}},
      {"http://user:pass@host:8080/dir/sub/page.html?x=1&y=2#frag",
       {"http", "user", "pass", "host", "8080", "/dir/sub/", "page.html", "?x=1&y=2", "frag"}},
      {"HTTP://Example.COM", {"HTTP", "", "", "Example.COM", "", "/", "", "", ""}},
      {"ftp://user@host/", {"ftp", "user", "", "host", "", "/", "", "", ""}},
      // A password without a user name is dropped.
      {"ftp://:secret@host/", {"ftp", "", "", "host", "", "/", "", "", ""}},
      // Only the first "@" ends the user part.
      {"http://a@b@c/", {"http", "a", "", "b@c", "", "/", "", "", ""}},
      {"http://host:80:90/", {"http", "", "", "host", "80:90", "/", "", "", ""}},
      // Without "?" the parameters start at the first "=", and the path ends before it.
      {"http://host/a=b/c", {"http", "", "", "host", "", "/", "a", "=b/c", ""}},
      {"http://host/dir/?q=/x/y", {"http", "", "", "host", "", "/dir/", "", "?q=/x/y", ""}},
      // A fragment in the document wins; the parameters then keep their own "#".
      {"http://host/p#a?b#c", {"http", "", "", "host", "", "/", "p", "?b#c", "a"}},
      {"http://host/p?a#b#c", {"http", "", "", "host", "", "/", "p", "?a", "b#c"}},
      // "#" before the first "/" stays in the host.
      {"http://host#frag", {"http", "", "", "host#frag", "", "/", "", "", ""}},
      {"http://host?x=1", {"http", "", "", "host?x=1", "", "/", "", "", ""}},
      {"http://", {"http", "", "", "", "", "/", "", "", ""}},
      {"://host/x", {"", "", "", "host", "", "/", "x", "", ""}},
      {"news://server/group", {"news", "", "", "server", "", "/", "group", "", ""}},
      // Relative form: no "/" put in front of the path, and the document keeps its "#".
      {"host#word", {"", "", "", "", "", "", "host#word", "", ""}},
      {"host/a#b", {"", "", "", "", "", "host/", "a#b", "", ""}},
      {"host?x#y", {"", "", "", "", "", "", "host", "?x", "y"}},
      {"a\\b\\c", {"", "", "", "", "", "a/b/", "c", "", ""}},
      {"http:\\\\host\\dir\\file", {"http", "", "", "host", "", "/dir/", "file", "", ""}},
      {"mailto:someone@example.com", {"", "", "", "", "", "", "mailto:someone@example.com", "", ""}},
      {"/word", {"", "", "", "", "", "/", "word", "", ""}},
      {"host:8080", {"", "", "", "", "", "", "host:8080", "", ""}},
  };
  for (const Case& c : cases) {
    TIdURI uri(c.input);
    ExpectFields(FieldsOf(uri), c.expected, c.input);
  }
}

TEST(ParseURI, SourceTextHasSlashesForBackslashesAndParsingAgainReplacesEveryField) {
  TIdURI uri("http://u:p@h:1/d/x?q#f");
  EXPECT_EQ(uri.SourceText, "http://u:p@h:1/d/x?q#f");
  uri.ParseURI("a\\b");
  EXPECT_EQ(uri.SourceText, "a/b");
  ExpectFields(FieldsOf(uri), {"", "", "", "", "", "a/", "b", "", ""}, "a\\b");
}

TEST(ComposeURI, JoinsFieldsAndHonoursTheFlags) {
  TIdURI uri("http://user:pw@host:81/dir/doc?x=1#top");
  EXPECT_EQ(uri.ComposeURI(true, true), "http://user:pw@host:81/dir/doc?x=1#top");
  EXPECT_EQ(uri.ComposeURI(false, true), "http://host:81/dir/doc?x=1#top");
  EXPECT_EQ(uri.ComposeURI(true, false), "http://user:pw@host:81/dir/doc?x=1");
  TIdURI noPassword("ftp://anon@host/");
  EXPECT_EQ(noPassword.ComposeURI(true, true), "ftp://anon@host/");
}

TEST(ComposeURI, EmptyProtocolOrHostRaisesTheUriError) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"host", "Protocol field is empty"},
      {"", "Protocol field is empty"},
      {"http:///path", "Host field is empty"},
      // The protocol is checked first, even when the host is missing too.
      {"://", "Protocol field is empty"},
  };
  for (const Case& c : cases) {
    TIdURI uri(c.input);
    try {
      uri.ComposeURI(true, true);
      ADD_FAILURE() << "no error for \"" << c.input << "\"";
    } catch (const EIdURIException& e) {
      EXPECT_STREQ(e.what(), c.message) << c.input;
      EXPECT_NE(dynamic_cast<const EIdException*>(&e), nullptr);
    }
  }
}

TEST(CleanPath, CollapsesSlashesAndClimbsForDoubleDots) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/a//b/", "/a/b/"},
      {"/a/../b", "/b/"},
      {"/../x", "/x/"},
      {"/a/b/../../c", "/c/"},
      {"/dir/../../x/", "/x/"},
      {"a", "a/"},
      {"a/../b", "/b/"},
      // A single dot is kept; a third dot after a climb is an ordinary character.
      {"/./a/", "/./a/"},
      {"/a/.../", "/./"},
      {"/a/..", "/"},
      {"/a.b/c..d/", "/a.b/c..d/"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.path), c.expected) << "path \"" << c.path << "\"";
}

TEST(IsSpecialScheme, FourSchemesInAnyCase) {
  for (const char* yes : {"mailto", "MAILTO", "javascript", "JavaScript", "news", "NeWs", "about", "About"})
    EXPECT_TRUE(IsSpecialScheme(yes)) << yes;
  for (const char* no : {"", "http", "https", "ftp", "mail", "newsx", "about:", " news"})
    EXPECT_FALSE(IsSpecialScheme(no)) << no;
}

struct Reduced {
  std::string input;
  std::string display;
  Fields fields;  // after NormalizeURI
};

void ExpectReduced(const Reduced& c) {
  TIdURI uri(TrimAddressText(c.input));
  NormalizeURI(uri, "http", "LocalHost");
  ExpectFields(FieldsOf(uri), c.fields, c.input);
  EXPECT_EQ(DisplayURI(uri), c.display) << c.input;
  const TTypedAddress typed = ReduceTypedAddress(c.input);
  EXPECT_EQ(typed.Display, c.display) << c.input;
  EXPECT_EQ(typed.Host, c.fields.Host) << c.input;
}

TEST(NormalizeURI, EdgeCasesOfTheWindows) {
  const Reduced cases[] = {
      {"", "http://LocalHost/", {"http", "", "", "LocalHost", "", "/", "", "", ""}},
      {"example", "http://example/", {"http", "", "", "example", "", "/", "", "", ""}},
      {"example.com:8080", "http://example.com:8080/", {"http", "", "", "example.com", "8080", "/", "", "", ""}},
      {"example.com/dir/page.html", "http://example.com/dir/page.html",
       {"http", "", "", "example.com", "", "/dir/", "page.html", "", ""}},
      {"HTTP://Example.com/", "HTTP://Example.com/", {"HTTP", "", "", "Example.com", "", "/", "", "", ""}},
      {"user@example.com", "http://user@example.com/", {"http", "user", "", "example.com", "", "/", "", "", ""}},
      {"example.com\\dir\\page.html", "http://example.com/dir/page.html",
       {"http", "", "", "example.com", "", "/dir/", "page.html", "", ""}},
      {"news://news.example.com/comp.lang.c", "news:comp.lang.c",
       {"news", "", "", "news.example.com", "", "/", "comp.lang.c", "", ""}},
      // Without "//" the text is not special: the text before its first ":" becomes the host.
      {"news:comp.lang.c", "http://news:comp.lang.c/", {"http", "", "", "news", "comp.lang.c", "/", "", "", ""}},
      {"host#word", "http://host#word/", {"http", "", "", "host#word", "", "/", "", "", ""}},
      {"http://example.com/a//b/", "http://example.com/a/b/", {"http", "", "", "example.com", "", "/a/b/", "", "", ""}},
      {"http://example.com/dir/../../x/y", "http://example.com/x/y",
       {"http", "", "", "example.com", "", "/x/", "y", "", ""}},
      {"mailto://x/y", "mailto:y", {"mailto", "", "", "x", "", "/", "y", "", ""}},
      {"ABOUT://blank/page", "ABOUT:page", {"ABOUT", "", "", "blank", "", "/", "page", "", ""}},
      {"javascript://x/alert(1)", "javascript:alert(1)", {"javascript", "", "", "x", "", "/", "alert(1)", "", ""}},
      // The mail address has no "//": its user part and host are found after "http://" is added.
      {"mailto:user@example.com", "http://mailto:user@example.com/",
       {"http", "mailto", "user", "example.com", "", "/", "", "", ""}},
      // Parameters of a bare name stay outside the moved host and come back after it.
      {"host?x=1", "http://host?x=1/", {"http", "", "", "host?x=1", "", "/", "", "", ""}},
  };
  for (const Reduced& c : cases) ExpectReduced(c);
}

// IPv6 addresses keep every colon: bare, in brackets, with a port after the brackets.
TEST(NormalizeURI, IPv6AddressesStayWhole) {
  const Reduced cases[] = {
      {"2001:db8::1", "http://[2001:db8::1]/", {"http", "", "", "2001:db8::1", "", "/", "", "", ""}},
      {"::1", "http://[::1]/", {"http", "", "", "::1", "", "/", "", "", ""}},
      {"[2001:db8::1]", "http://[2001:db8::1]/", {"http", "", "", "2001:db8::1", "", "/", "", "", ""}},
      {"http://[2001:db8::1]:8080/", "http://[2001:db8::1]:8080/",
       {"http", "", "", "2001:db8::1", "8080", "/", "", "", ""}},
      {"[2001:2::a]:80/dir/page", "http://[2001:2::a]:80/dir/page",
       {"http", "", "", "2001:2::a", "80", "/dir/", "page", "", ""}},
      {"ftp://user@[2001:db8::1]/x", "ftp://user@[2001:db8::1]/x",
       {"ftp", "user", "", "2001:db8::1", "", "/", "x", "", ""}},
      {"::ffff:198.18.0.1", "http://[::ffff:198.18.0.1]/", {"http", "", "", "::ffff:198.18.0.1", "", "/", "", "", ""}},
  };
  for (const Reduced& c : cases) ExpectReduced(c);
}

// Texts that would otherwise be cut at their first colon and traced as some other host.
TEST(ReduceTypedAddress, BrokenIPv6AndZoneIdsAreRefusedInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"fe80::1%eth0", "IPv6 zone ids (\"%\" and an interface) are not supported: fe80::1%eth0"},
      {"[fe80::1%25eth0]", "IPv6 zone ids (\"%\" and an interface) are not supported: fe80::1%25eth0"},
      {"http://[fe80::1%eth0]:80/", "IPv6 zone ids (\"%\" and an interface) are not supported: fe80::1%eth0"},
      {"2001:db8::g", "Not a valid IPv6 address: 2001:db8::g"},
      {"2001:db8:::1", "Not a valid IPv6 address: 2001:db8:::1"},
      {"1:2:3:4:5:6:7:8:9", "Not a valid IPv6 address: 1:2:3:4:5:6:7:8:9"},
  };
  for (auto [typed, message] : cases) {
    try {
      ReduceTypedAddress(typed);
      ADD_FAILURE() << typed << " was taken";
    } catch (const EIdURIException& e) {
      EXPECT_STREQ(e.what(), message) << typed;
    }
  }
  // Names with a port, or more colons after it, are still a name and a port as before.
  EXPECT_EQ(ReduceTypedAddress("example.com:8080").Host, "example.com");
  EXPECT_EQ(ReduceTypedAddress("news:comp.lang.c").Host, "news");
  EXPECT_EQ(ReduceTypedAddress("host:80:90").Host, "host");
}

// Addresses as users type them into the address box.
TEST(NormalizeURI, RealAddressesUsersType) {
  const Reduced cases[] = {
      {"  example.com  ", "http://example.com/", {"http", "", "", "example.com", "", "/", "", "", ""}},
      {"\texample.com\r\n", "http://example.com/", {"http", "", "", "example.com", "", "/", "", "", ""}},
      {"   ", "http://LocalHost/", {"http", "", "", "LocalHost", "", "/", "", "", ""}},
      {"localhost", "http://localhost/", {"http", "", "", "localhost", "", "/", "", "", ""}},
      {"198.18.0.1", "http://198.18.0.1/", {"http", "", "", "198.18.0.1", "", "/", "", "", ""}},
      {"192.0.2.1:443", "http://192.0.2.1:443/", {"http", "", "", "192.0.2.1", "443", "/", "", "", ""}},
      {"www.example.org", "http://www.example.org/", {"http", "", "", "www.example.org", "", "/", "", "", ""}},
      {"http://example.com", "http://example.com/", {"http", "", "", "example.com", "", "/", "", "", ""}},
      {"https://www.example.org/", "https://www.example.org/",
       {"https", "", "", "www.example.org", "", "/", "", "", ""}},
      {"https://www.example.org/search?q=trace+route&lang=en#results",
       "https://www.example.org/search?q=trace+route&lang=en#results",
       {"https", "", "", "www.example.org", "", "/", "search", "?q=trace+route&lang=en", "results"}},
      {"www.example.org/index.html?x=1", "http://www.example.org/index.html?x=1",
       {"http", "", "", "www.example.org", "", "/", "index.html", "?x=1", ""}},
      {"ftp://ftp.example.net/pub/file.tar.gz", "ftp://ftp.example.net/pub/file.tar.gz",
       {"ftp", "", "", "ftp.example.net", "", "/pub/", "file.tar.gz", "", ""}},
      {"http://198.18.0.5:8080/status", "http://198.18.0.5:8080/status",
       {"http", "", "", "198.18.0.5", "8080", "/", "status", "", ""}},
      {"mail.example.com:25", "http://mail.example.com:25/", {"http", "", "", "mail.example.com", "25", "/", "", "", ""}},
      {"user:pw@example.com:21", "http://user:pw@example.com:21/",
       {"http", "user", "pw", "example.com", "21", "/", "", "", ""}},
      {"Example.COM/Docs/", "http://Example.COM/Docs/", {"http", "", "", "Example.COM", "", "/Docs/", "", "", ""}},
  };
  for (const Reduced& c : cases) ExpectReduced(c);
}

TEST(DisplayURI, NoHostToFindRaisesHostFieldIsEmpty) {
  for (const char* input : {"/word", "http://:80/", "\\word", "http:///x"}) {
    TIdURI uri(TrimAddressText(input));
    NormalizeURI(uri, "http", "LocalHost");
    EXPECT_EQ(uri.Protocol, "http") << input;
    EXPECT_TRUE(uri.Host.empty()) << input;
    try {
      DisplayURI(uri);
      ADD_FAILURE() << "no error for " << input;
    } catch (const EIdURIException& e) {
      EXPECT_STREQ(e.what(), "Host field is empty") << input;
    }
    EXPECT_THROW(ReduceTypedAddress(input), EIdURIException) << input;
  }
}

TEST(NormalizeURI, MissingObjectFailsTheAssertion) {
  try {
    NormalizeURI(static_cast<TIdURI*>(nullptr), "http", "LocalHost");
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (VelURI, line 70)");
  }
  try {
    DisplayURI(static_cast<const TIdURI*>(nullptr));
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (VelURI, line 112)");
    // Not a network error: callers that catch only the network tree let it pass.
    EXPECT_EQ(dynamic_cast<const EIdException*>(&e), nullptr);
  }
}

TEST(TrimAddressText, RemovesBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(TrimAddressText(""), "");
  EXPECT_EQ(TrimAddressText(" \t\r\n\x01"), "");
  EXPECT_EQ(TrimAddressText("\x1f a b \x7f"), "a b \x7f");
  EXPECT_EQ(TrimAddressText(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(TrimAddressText("\xA0host\xA0"), "\xA0host\xA0");
}

}  // namespace
