// `zentiq-trace --watch --metrics` in lab routes, scraped by a real Prometheus server: what a
// network team's queries read back, the exposition format as promtool checks it, targets changed
// by SIGHUP, and hostile HTTP clients that must neither stop the scrapes nor slow the cycles.
// The exporter runs unprivileged (datagram ICMP), as its service does.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab_support.h"
#include "lab_test.h"
#include "metrics/trace_metrics.h"
#include "tests/support/http_client.h"
#include "tests/temp_folder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = std::string(ZT_BIN_DIR) + "/zentiq-trace";
constexpr int kExporterPort = 9465;
constexpr int kPrometheusPort = 9090;

// Runs `body` on a thread inside lab namespace `ns` (namespaces are per thread), so its sockets
// reach the lab's own loopback.
template <typename T>
T InNamespace(const std::string& ns, const std::function<T()>& body) {
  T result{};
  std::thread([&] {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot enter " + ns);
    close(fd);
    result = body();
  }).join();
  return result;
}

test::HttpReply Get(const std::string& ns, int port, const std::string& path, std::chrono::milliseconds limit = 10s) {
  return InNamespace<test::HttpReply>(ns, [&] { return test::HttpGet("127.0.0.1", port, path, limit); });
}

std::string UrlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

// A PromQL instant query; its vector as "target hop" -> value. `starting`: Prometheus may not
// be listening yet, which is then no failure.
std::map<std::string, double> Query(const lab::Lab& lab, const std::string& promql, bool starting = false) {
  const test::HttpReply reply = Get(lab.Client(), kPrometheusPort, "/api/v1/query?query=" + UrlEncoded(promql));
  std::map<std::string, double> values;
  const json answer = json::parse(reply.body, nullptr, false);
  if (answer.is_discarded() || answer.value("status", "") != "success") {
    if (starting && !reply.answered) return values;
    ADD_FAILURE() << promql << ": " << reply.body;
    return values;
  }
  for (const json& sample : answer["data"]["result"]) {
    const json& metric = sample["metric"];
    const std::string key = metric.value("target", "") + " " + metric.value("hop", "");
    values[key] = std::stod(sample["value"][1].get<std::string>());
  }
  return values;
}

// Waits, within `limit`, until `ready` holds; false when it never did.
bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(500ms);
  }
  return ready();
}

// The value of the series whose line starts with `series` ("name{labels}") in a scrape, or -1.
double Value(const std::string& scrape, const std::string& series) {
  const size_t at = scrape.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::atof(scrape.c_str() + at + series.size() + 2);
}

std::vector<std::string> Exporter(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kProgram, "--watch", "-n", "-i", "0.2", "--metrics",
                                   "127.0.0.1:" + std::to_string(kExporterPort)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A chain of `routers` routers whose client lets every group open datagram ICMP sockets, as the
// exporter's service runs.
std::unique_ptr<lab::Lab> ChainForNobody(int routers) {
  lab::LabScenario scenario;
  scenario.routers.resize(static_cast<size_t>(routers));
  auto built = std::make_unique<lab::Lab>(scenario);
  built->AllowPingGroup(built->Client());
  return built;
}

class MetricsLab : public lab::LabTest {};

TEST_F(MetricsLab, PrometheusReadsLossBeyondTheLossyLinkOnlyAndTheMedianNearTheAverage) {
  lab::LabScenario scenario;
  scenario.routers.resize(3);
  scenario.routers[0].delayMs = 10;  // every round trip about 20 ms, well inside one bucket's reach
  lab::Lab lab(scenario);
  lab.AllowPingGroup(lab.Client());
  // r2 drops 30 % of the echo requests it forwards: the link r2 -> r3 loses them, so hops 3 and
  // beyond lose 30 % and hops 1 and 2 nothing.
  constexpr double kLoss = 0.3;
  lab.Nft(lab.Router(2), "table ip ztloss {\n"
                         "  chain pass { type filter hook forward priority 0; icmp type echo-request numgen random mod 100 < 30 drop; }\n"
                         "}\n");
  const std::string farTarget = lab.TargetAddress();
  const std::string nearTarget = lab.RouterAddress(3);
  lab::BackgroundProcess& exporter =
      lab.StartIn(lab.Client(), Exporter({farTarget, nearTarget}), {.unprivileged = true});

  TempFolder storage;
  const std::string config = storage / "prometheus.yml";
  std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                           "scrape_configs:\n  - job_name: zentiq\n    static_configs:\n      - targets: ['127.0.0.1:"
                        << kExporterPort << "']\n";
  lab::BackgroundProcess& prometheus =
      lab.StartIn(lab.Client(), {"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + storage / "data",
                                 "--web.listen-address=127.0.0.1:" + std::to_string(kPrometheusPort), "--log.level=warn"});

  // Hops of both targets appear once their traces are done and the cycles counted.
  ASSERT_TRUE(WaitFor([&] { return Query(lab, "zentiq_hop_probes_sent_total > 0", /*starting=*/true).size() == 7; }, 40s))
      << exporter.Output() << prometheus.Output();
  const Clock::time_point cyclesSeen = Clock::now();
  // Loss over 30 s of cycles at 0.2 s: 150 probes a hop.
  std::this_thread::sleep_until(cyclesSeen + 33s);
  const std::string window = "[30s]";
  const auto sent = Query(lab, "increase(zentiq_hop_probes_sent_total" + window + ")");
  const auto loss = Query(lab, "1 - increase(zentiq_hop_replies_total" + window + ") / increase(zentiq_hop_probes_sent_total" +
                                   window + ")");
  const auto median = Query(lab, "histogram_quantile(0.5, zentiq_hop_rtt_seconds_bucket)");
  // The mean of every round trip observed: the session's own Avg of the same replies.
  const auto average = Query(lab, "zentiq_hop_rtt_seconds_sum / zentiq_hop_rtt_seconds_count");
  ASSERT_EQ(loss.size(), 7u) << exporter.Output();

  const struct {
    std::string target;
    int hops;
  } targets[] = {{farTarget, 4}, {nearTarget, 3}};
  const std::vector<double>& bounds = TTraceMetrics::RoundTripBuckets();
  for (const auto& target : targets) {
    for (int hop = 1; hop <= target.hops; ++hop) {
      const std::string key = target.target + " " + std::to_string(hop);
      SCOPED_TRACE(key);
      ASSERT_TRUE(loss.count(key) && sent.count(key) && median.count(key) && average.count(key));
      std::printf("%s: %.0f probes in 30 s, loss %.3f, median %.2f ms, average %.2f ms\n", key.c_str(), sent.at(key),
                  loss.at(key), median.at(key) * 1000, average.at(key) * 1000);
      EXPECT_GT(sent.at(key), 120);
      if (hop <= 2) {
        EXPECT_NEAR(loss.at(key), 0, 0.02);
      } else {
        const double sigma = std::sqrt(kLoss * (1 - kLoss) / sent.at(key));
        EXPECT_NEAR(loss.at(key), kLoss, 3 * sigma);
      }
      // Within the width of the bucket the average falls in.
      double below = 0, above = bounds.back();
      for (double bound : bounds) {
        if (bound >= average.at(key)) {
          above = bound;
          break;
        }
        below = bound;
      }
      EXPECT_NEAR(median.at(key), average.at(key), above - below);
      EXPECT_GT(average.at(key), 0.019);  // the delayed link's 2 x 10 ms
    }
  }

  // The exposition passes Prometheus's own checker, and / names both targets.
  const test::HttpReply scrape = Get(lab.Client(), kExporterPort, "/metrics");
  ASSERT_EQ(scrape.status, 200);
  const std::string scraped = storage / "scrape.txt";
  std::ofstream(scraped) << scrape.body;
  const lab::CommandResult check = lab::RunIn("", {"sh", "-c", "promtool check metrics < " + scraped});
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_EQ(check.out + check.err, "");
  EXPECT_NE(scrape.body.find("zentiq_targets 2"), std::string::npos);
  EXPECT_NE(scrape.body.find("zentiq_hop_responder_info{hop=\"3\",ip=\"" + lab.RouterAddress(3) + "\",target=\"" + farTarget),
            std::string::npos)
      << scrape.body;
  const test::HttpReply front = Get(lab.Client(), kExporterPort, "/");
  EXPECT_NE(front.body.find("<li>" + farTarget + "</li>"), std::string::npos) << front.body;
  EXPECT_NE(front.body.find("<li>" + nearTarget + "</li>"), std::string::npos) << front.body;
  prometheus.Stop();
  EXPECT_FALSE(prometheus.Running());
}

TEST_F(MetricsLab, SighupStartsAddedTargetsAndRemovesTheSeriesOfThoseGone) {
  const std::unique_ptr<lab::Lab> built = ChainForNobody(2);
  lab::Lab& lab = *built;
  TempFolder folder;
  chmod(folder.Path().c_str(), 0755);  // the exporter runs as nobody
  const std::string list = folder / "targets";
  std::ofstream(list) << lab.RouterAddress(2) << "\n# the far end\n" << lab.TargetAddress() << "\n";
  chmod(list.c_str(), 0644);
  lab::BackgroundProcess& exporter = lab.StartIn(lab.Client(), Exporter({"--targets", list}), {.unprivileged = true});
  const std::string r2Hop1 = "zentiq_hop_probes_sent_total{hop=\"1\",target=\"" + lab.RouterAddress(2) + "\"}";
  const std::string targetHop1 = "zentiq_hop_probes_sent_total{hop=\"1\",target=\"" + lab.TargetAddress() + "\"}";
  const std::string r1Hop1 = "zentiq_hop_probes_sent_total{hop=\"1\",target=\"" + lab.RouterAddress(1) + "\"}";
  auto scrape = [&] { return Get(lab.Client(), kExporterPort, "/metrics").body; };
  ASSERT_TRUE(WaitFor([&] {
    const std::string now = scrape();
    return Value(now, r2Hop1) > 0 && Value(now, targetHop1) > 0;
  }, 30s)) << exporter.Output();

  // r2 goes, r1 comes, and a line that is no target is reported while the others are kept.
  std::ofstream(list) << lab.TargetAddress() << "\nnot a target\n" << lab.RouterAddress(1) << "\n";
  ASSERT_EQ(kill(exporter.Pid(), SIGHUP), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::string now = scrape();
    return Value(now, r1Hop1) > 0 && now.find("target=\"" + lab.RouterAddress(2) + "\"") == std::string::npos;
  }, 30s)) << scrape() << exporter.Output();
  const std::string after = scrape();
  EXPECT_GT(Value(after, targetHop1), 0);
  EXPECT_NE(after.find("\nzentiq_targets 2\n"), std::string::npos);
  EXPECT_NE(exporter.Output().find(list + ":2: one target a line, without spaces"), std::string::npos) << exporter.Output();

  // A file gone keeps what is watched.
  std::remove(list.c_str());
  ASSERT_EQ(kill(exporter.Pid(), SIGHUP), 0);
  ASSERT_TRUE(WaitFor([&] { return exporter.Output().find("Keeping the 2 targets watched") != std::string::npos; }, 10s))
      << exporter.Output();
  EXPECT_GT(Value(scrape(), r1Hop1), 0);
  EXPECT_TRUE(exporter.Running());
}

TEST_F(MetricsLab, HostileClientsNeitherStopScrapesNorDelayTheCycles) {
  const std::unique_ptr<lab::Lab> built = ChainForNobody(2);
  lab::Lab& lab = *built;
  lab::BackgroundProcess& exporter = lab.StartIn(lab.Client(), Exporter({lab.TargetAddress()}), {.unprivileged = true});
  const std::string hop1 = "zentiq_hop_probes_sent_total{hop=\"1\",target=\"" + lab.TargetAddress() + "\"}";
  ASSERT_TRUE(WaitFor([&] { return Value(Get(lab.Client(), kExporterPort, "/metrics").body, hop1) > 0; }, 30s))
      << exporter.Output();
  const Clock::time_point before = Clock::now();
  const double sentBefore = Value(Get(lab.Client(), kExporterPort, "/metrics").body, hop1);

  // Hundreds of idle connections, half-sent requests, garbage, an endless header: all open at
  // once while a scrape is asked for.
  const auto [answered, scrapeMs] = InNamespace<std::pair<bool, long>>(lab.Client(), [&] {
    std::vector<std::unique_ptr<test::OpenConnection>> hostile;
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) hostile.push_back(std::make_unique<test::OpenConnection>("127.0.0.1", kExporterPort, ""));
    for (int i = 0; i < 50; ++i)
      hostile.push_back(std::make_unique<test::OpenConnection>("127.0.0.1", kExporterPort, "GET /metrics HTTP/1.1\r\nHost: x\r\n"));
    for (int i = 0; i < 50; ++i) {
      std::string garbage(2048, '\0');
      for (char& c : garbage) c = static_cast<char>(random());
      hostile.push_back(std::make_unique<test::OpenConnection>("127.0.0.1", kExporterPort, garbage));
    }
    hostile.push_back(std::make_unique<test::OpenConnection>("127.0.0.1", kExporterPort,
                                                             "GET /metrics HTTP/1.1\r\nX: " + std::string(100000, 'a')));
    const test::HttpReply during = test::HttpGet("127.0.0.1", kExporterPort, "/metrics", 20s);
    std::this_thread::sleep_for(5s);
    return std::pair<bool, long>(during.status == 200, static_cast<long>(during.took.count()));
  });
  // Prometheus gives up on a scrape after 10 s by default.
  EXPECT_TRUE(answered);
  EXPECT_LT(scrapeMs, 10000);
  std::printf("scrape among 401 hostile connections answered after %ld ms\n", scrapeMs);

  const double sentAfter = Value(Get(lab.Client(), kExporterPort, "/metrics").body, hop1);
  const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
  // One probe a hop each 0.2 s all along.
  EXPECT_NEAR((sentAfter - sentBefore) / seconds, 5.0, 0.5) << sentBefore << " -> " << sentAfter << " in " << seconds << " s";
  EXPECT_TRUE(exporter.Running());
}

TEST_F(MetricsLab, InterruptEndsTheExporterCleanlyUnknownNamesWaitAndBadCommandLinesAreRefused) {
  const std::unique_ptr<lab::Lab> built = ChainForNobody(1);
  lab::Lab& lab = *built;
  // Names are looked up in the lab only: its resolver is the client itself, where no server listens.
  lab.WriteEtcFile(lab.Client(), "resolv.conf", "nameserver " + lab.ClientAddress() + "\n");
  const lab::CommandResult interrupted = lab.RunInClient(Exporter({lab.TargetAddress(), "nowhere.invalid", lab.RouterAddress(1)}),
                                                         {.timeout = 20s, .unprivileged = true, .interruptAfter = 3s});
  EXPECT_FALSE(interrupted.timedOut);
  EXPECT_EQ(interrupted.exitStatus, 0) << interrupted.err;
  EXPECT_LT(interrupted.endedAfterInterrupt, 1500ms);
  EXPECT_NE(interrupted.err.find("Serving metrics on http://127.0.0.1:9465/metrics for 3 targets"), std::string::npos)
      << interrupted.err;
  // A name that does not resolve is tried again later; the others are watched meanwhile.
  EXPECT_NE(interrupted.err.find("nowhere.invalid: Host nowhere.invalid is unknown!; trying again in 30 s"),
            std::string::npos)
      << interrupted.err;
  EXPECT_EQ(interrupted.err.find("Sanitizer"), std::string::npos) << interrupted.err;
  EXPECT_EQ(interrupted.err.find("runtime error"), std::string::npos) << interrupted.err;

  const struct {
    std::vector<std::string> argv;
    int status;
    std::string message;
  } refused[] = {
      {{kProgram, "--metrics", "127.0.0.1:9465", lab.TargetAddress()}, 2, "--metrics needs --watch"},
      {{kProgram, "--watch", lab.TargetAddress(), lab.RouterAddress(1)}, 2, "several targets need --metrics"},
      {{kProgram, "--watch", "--targets", "/nonexistent", lab.TargetAddress()}, 2, "--targets needs --metrics"},
      {{kProgram, "--watch", "--metrics", "127.0.0.1:9465"}, 2, "--metrics needs a TARGET or --targets FILE"},
      {{kProgram, "--watch", "--json", "--metrics", "127.0.0.1:9465", lab.TargetAddress()}, 2, "leave out --json"},
      {{kProgram, "--watch", "--metrics", "localhost:9465", lab.TargetAddress()}, 2, "--metrics needs ADDR:PORT"},
      {{kProgram, "--watch", "--metrics", "127.0.0.1:9465", "--targets", "/nonexistent"}, 1,
       "Cannot read the targets file /nonexistent"},
      {{kProgram, "--watch", "--metrics", "127.0.0.1:9465", "two words"}, 1, "two words: one target a line, without spaces"},
  };
  for (const auto& c : refused) {
    const lab::CommandResult result = lab.RunInClient(c.argv, {.unprivileged = true});
    EXPECT_EQ(result.exitStatus, c.status) << c.message << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

}  // namespace
