// Splitting web addresses, the local-file rule for "http", and the default-route test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/web.h"

namespace {

// Each case gives the address, whether SplitUrl accepts it, and the seven parts expected. For
// refused addresses every part is expected empty, so SplitUrl must not leave a refused split
// half-filled.
TEST(Web, SplitsAddresses) {
  struct Case {
    const char* address;
    bool splits;
    const char *scheme, *user, *password, *host, *port, *path, *extra;
  };
  // The scheme keeps its letter case ("HTTP"), an IPv6 host keeps its brackets, query and fragment
  // both go to the extra part, and percent escapes stay undecoded. A port of letters, of 70000 or
  // of nothing makes the whole split fail.
  const Case cases[] = {
      {"http://zentiq.example/", true, "http", "", "", "zentiq.example", "", "/", ""},
      {"http://zentiq.example", true, "http", "", "", "zentiq.example", "", "", ""},
      {"HTTP://Host:8080/a/b.htm?x=1#top", true, "HTTP", "", "", "Host", "8080", "/a/b.htm", "?x=1#top"},
      {"https://u:p@h.example/p#f", true, "https", "u", "p", "h.example", "", "/p", "#f"},
      {"ftp://anon@198.18.0.1:21/pub/", true, "ftp", "anon", "", "198.18.0.1", "21", "/pub/", ""},
      {"http://[::1]:80/x", true, "http", "", "", "[::1]", "80", "/x", ""},
      {"http://[::1]/x", true, "http", "", "", "[::1]", "", "/x", ""},
      {"file:///etc/hostname", true, "file", "", "", "", "", "/etc/hostname", ""},
      {"http:///etc/hostname", true, "http", "", "", "", "", "/etc/hostname", ""},
      {"mailto:someone@zentiq.example", true, "mailto", "", "", "", "", "someone@zentiq.example", ""},
      {"http://host/a%20b", true, "http", "", "", "host", "", "/a%20b", ""},
      {"zentiq.example", false, "", "", "", "", "", "", ""},
      {"", false, "", "", "", "", "", "", ""},
      {"://x", false, "", "", "", "", "", "", ""},
      {"1http://x/", false, "", "", "", "", "", "", ""},
      {"ht tp://x/", false, "", "", "", "", "", "", ""},
      {"http://host:port/", false, "", "", "", "", "", "", ""},
      {"http://host:70000/", false, "", "", "", "", "", "", ""},
      {"http://host:/", false, "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TUrlParts parts;
    // ASSERT rather than EXPECT, so a wrong accept or refuse leaves the test at once instead of
    // piling up part mismatches that only repeat it.
    ASSERT_EQ(SplitUrl(c.address, parts), c.splits);
    EXPECT_EQ(parts.Scheme, c.scheme);
    EXPECT_EQ(parts.UserName, c.user);
    EXPECT_EQ(parts.Password, c.password);
    EXPECT_EQ(parts.HostName, c.host);
    EXPECT_EQ(parts.Port, c.port);
    EXPECT_EQ(parts.UrlPath, c.path);
    EXPECT_EQ(parts.ExtraInfo, c.extra);
    // UrlScheme and UrlPath are held to the same columns, so they must agree with SplitUrl, with
    // empty results for refused addresses.
    EXPECT_EQ(UrlScheme(c.address), c.scheme);
    EXPECT_EQ(UrlPath(c.address), c.path);
  }
}

// The rule under test: an "http" address in any letter case needs a connection unless its path
// names an existing file. Any other scheme, and any address that cannot be split, needs none.
TEST(Web, OnlyHttpNeedsAConnectionUnlessItNamesALocalFile) {
  // The process id keeps simultaneous runs of this test from sharing one folder.
  const std::string dir = testing::TempDir() + "web_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/page.htm") << "<html></html>";
  struct Case {
    std::string address;
    bool needsNone;
  };
  const Case cases[] = {
      {"http://zentiq.example/", false},
      {"HTTP://zentiq.example/index.htm", false},
      {"http://zentiq.example", false},
      {"http://x" + dir + "/page.htm", true},
      {"Http://" + dir + "/page.htm", true},   // empty host, any letter case of the scheme
      {"http:/" + dir + "/page.htm", false},   // the first folder is the host here
      {"http://x" + dir, false},               // a folder is not a file
      {"http://x" + dir + "/page.htm?q=1", true},
      {"http://x" + dir + "/missing.htm", false},
      {"https://zentiq.example/", true},
      {"file:///nowhere", true},
      {"mailto:a@zentiq.example", true},
      {"zentiq.example", true},  // cannot be split
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(NeedsNoConnection(c.address), c.needsNone);
  }
  // Reached even when a case fails, since EXPECT_EQ does not leave the test.
  std::filesystem::remove_all(dir);
}

// Each case appends rows to the same header line, in the tab-separated layout of /proc/net/route.
// Flags 0003 and 0001 pass while 0002 does not, so a default row must have that low bit set, and
// its mask as well as its destination must be zero. Lines that are too short or whose fields do
// not parse are skipped rather than rejected.
TEST(Web, DefaultRouteInTheKernelTable) {
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* name;
    std::string rows;
    bool connected;
  };
  const Case cases[] = {
      {"default route up", "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", true},
      {"default route without gateway", "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", true},
      {"after a local route",
       "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
       "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       true},
      {"default route down", "eth0\t00000000\t0100A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"local routes only", "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
      {"zero destination with a mask", "eth0\t00000000\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n", false},
      {"no routes", "", false},
      {"short and broken lines", "eth0\t00000000\n\x01\x02\nx 00000000 0 zz 0 0 0 00000000\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasDefaultRoute(header + c.rows), c.connected);
  }
  // Without even the header line the answer is false as well.
  EXPECT_FALSE(HasDefaultRoute(""));
}

// The live check is compared with a parse of this machine's own table, so the test holds whether
// or not the machine has a default route. If the file cannot be read the table is empty and
// IsInternetConnected has to report false.
TEST(Web, MachineRouteTableAgrees) {
  std::ifstream file("/proc/net/route");
  std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(IsInternetConnected(), HasDefaultRoute(table));
}

}  // namespace
