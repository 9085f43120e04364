// zentiq-trace whois: one whois query, the answer printed byte for byte. With --follow the query
// starts at the IANA server (or -s) and follows its referral to the registry that holds the
// record; the server that answered is named on stderr, so the answer on stdout stays as sent.

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "net/whois.h"
#include "net/whois_referral.h"

namespace {

struct WhoisOptions {
  std::string server = kWhoisDefaultHost;
  int port = kWhoisPort;
  // As the whois window sets it.
  int timeoutMs = 5000;
  bool json = false;
  bool follow = false;
  std::string query;
};

void PrintBytes(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

nlohmann::json AnswerJson(const TWhoisAnswer& answer) {
  return {{"server", Text8(answer.Server.Text())}, {"answer", Text8(answer.Answer)}};
}

// The answer shown is the last complete one; a chain that stopped early (loop, limit, a referred
// server that failed) still prints it, then the reason, and exits 1.
int RunFollow(const WhoisOptions& options, TIdWhois& whois) {
  std::string partial;
  TWhoisFollowed followed;
  try {
    followed = FollowWhois(whois, {options.server, options.port}, options.query, partial);
  } catch (const std::exception& failure) {
    if (!options.json) PrintBytes(partial);
    return ReportFailure(failure, options.json);
  }
  const TWhoisAnswer& shown = followed.Shown();
  if (options.json) {
    nlohmann::json chain = nlohmann::json::array();
    for (const TWhoisAnswer& answer : followed.Answers) chain.push_back(AnswerJson(answer));
    nlohmann::json result = AnswerJson(shown);
    result["chain"] = chain;
    if (!followed.Problem.empty()) result["problem"] = Text8(followed.Problem);
    PrintJson(result);
  } else {
    std::fprintf(stderr, "Answered by %s\n", shown.Server.Text().c_str());
    PrintBytes(shown.Answer);
    if (!followed.Problem.empty()) std::fprintf(stderr, "%s\n", followed.Problem.c_str());
  }
  return followed.Problem.empty() ? kExitDone : kExitFailed;
}

int RunWhois(const WhoisOptions& options) {
  TIdWhois whois;
  whois.Host = options.server;
  whois.Port = options.port;
  whois.ReadTimeout = options.timeoutMs;
  if (options.follow) return RunFollow(options, whois);
  std::string answer;
  try {
    whois.Query(options.query, answer);
  } catch (const std::exception& failure) {
    // What arrived before the failure is still worth showing, as the whois window shows it.
    if (!options.json) PrintBytes(answer);
    return ReportFailure(failure, options.json);
  }
  if (options.json) {
    PrintJson({{"server", Text8(options.server)}, {"answer", Text8(answer)}});
  } else {
    PrintBytes(answer);
  }
  return kExitDone;
}

}  // namespace

Command AddWhoisCommand(CLI::App& app) {
  auto options = std::make_shared<WhoisOptions>();
  CLI::App* command = app.add_subcommand("whois", "Ask a whois server about QUERY and print its answer as received.");
  auto* server = command->add_option("-s,--server", options->server, "Whois server name or dotted IPv4 address")
                     ->capture_default_str();
  command->add_option("-p,--port", options->port, "Server port")->check(CLI::Range(1, 65535))->capture_default_str();
  command->add_option("--timeout", options->timeoutMs, "Longest wait for the next piece of the answer, ms (0: no limit)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object {\"server\", \"answer\"}");
  command->add_flag("--follow", options->follow,
                    std::string("Ask ") + kWhoisIanaHost + " (or -s) and follow its referral to the registry (at most " +
                        std::to_string(kWhoisMostReferrals) + " referrals); the server that answered goes to stderr; "
                        "--json adds \"chain\" and \"problem\"");
  command->add_option("QUERY", options->query, "The query line sent to the server")->required();
  return {command, [options, server] {
            if (options->follow && server->count() == 0) options->server = kWhoisIanaHost;
            return RunWhois(*options);
          }};
}
