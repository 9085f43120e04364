// The exporter's HTTP side on loopback, through a real socket: the pages it serves and the
// addresses it accepts.

#include <gtest/gtest.h>

#include <string>

#include "metrics/metrics_endpoint.h"
#include "metrics/trace_metrics.h"
#include "tests/support/http_client.h"

namespace {

// Binding to port 0 lets the system pick a free port, which Port() then reports. The front page
// must list each target HTML-escaped, so the second target's angle brackets and ampersand appear
// as entities rather than as markup.
TEST(MetricsEndpoint, ServesMetricsAndAFrontPageNamingTheTargets) {
  TTraceMetrics metrics("9.8.7.6");
  metrics.SetTargetCount(2);
  TMetricsEndpoint endpoint({"127.0.0.1", 0}, metrics.Registry());
  ASSERT_GT(endpoint.Port(), 0);
  endpoint.SetTargets({"198.18.3.2", "http://a.test/<script>&"});

  const test::HttpReply front = test::HttpGet("127.0.0.1", endpoint.Port(), "/");
  EXPECT_EQ(front.status, 200);
  EXPECT_NE(front.body.find("<li>198.18.3.2</li>"), std::string::npos) << front.body;
  EXPECT_NE(front.body.find("<li>http://a.test/&lt;script&gt;&amp;</li>"), std::string::npos) << front.body;
  EXPECT_NE(front.body.find("href=\"/metrics\""), std::string::npos);

  // The scrape page carries the target count set above and, as a build-info label, the version
  // string passed to the TTraceMetrics constructor.
  const test::HttpReply scrape = test::HttpGet("127.0.0.1", endpoint.Port(), "/metrics");
  EXPECT_EQ(scrape.status, 200);
  EXPECT_NE(scrape.body.find("zentiq_targets 2"), std::string::npos) << scrape.body;
  EXPECT_NE(scrape.body.find("zentiq_build_info{version=\"9.8.7.6\"} 1"), std::string::npos) << scrape.body;

  const struct {
    std::string request;
    int status;
  } others[] = {
      {"GET /nothing HTTP/1.0\r\n\r\n", 404},
      {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 405},
      {"HEAD / HTTP/1.0\r\n\r\n", 200},
      {"\x16\x03\x01\x02\x00garbage\r\n\r\n", 400},
  };
  // Raw requests go through HttpExchange so that methods other than GET, and bytes that form no
  // request line at all, can be sent. HEAD on the front page succeeds like GET, POST is refused
  // with 405, an unknown path gives 404 and unreadable input gives 400.
  for (const auto& other : others) {
    const test::HttpReply reply = test::HttpExchange("127.0.0.1", endpoint.Port(), other.request);
    EXPECT_EQ(reply.status, other.status) << other.request;
  }
}

// A second endpoint on the port the first one holds must throw from its constructor. Its message
// starts with the address, the port, a colon and a blank, and the reason follows.
TEST(MetricsEndpoint, APortInUseIsAClearError) {
  TTraceMetrics metrics("1");
  TMetricsEndpoint first({"127.0.0.1", 0}, metrics.Registry());
  try {
    TMetricsEndpoint second({"127.0.0.1", first.Port()}, metrics.Registry());
    ADD_FAILURE() << "two servers on one port";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("Cannot serve metrics on 127.0.0.1:" + std::to_string(first.Port()) + ": ", 0), 0u)
        << failure.what();
  }
}

TEST(MetricsEndpoint, ListenAddressIsDottedAddressAndPort) {
  const struct {
    const char* text;
    bool ok;
    const char* address;
    int port;
  } cases[] = {
      {"127.0.0.1:9465", true, "127.0.0.1", 9465}, {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"198.18.0.1:65535", true, "198.18.0.1", 65535}, {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1", false, "", 0},     {":9465", false, "", 0},
      {"localhost:9465", false, "", 0}, {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:94a5", false, "", 0}, {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:0000009465", false, "", 0},
  };
  // Only a dotted IPv4 address, a colon and a decimal port from 0 to 65535 parse. Host names, a
  // missing address or port, a sign, letters and a port padded with leading zeros all fail. After
  // a failure the fields are not checked.
  for (const auto& c : cases) {
    TListenAddress listen;
    EXPECT_EQ(ParseListenAddress(c.text, listen), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(listen.Address, c.address);
    EXPECT_EQ(listen.Port, c.port);
  }
}

}  // namespace
