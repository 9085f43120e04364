// zentiq-trace whois: one whois query, the answer printed byte for byte.

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "net/whois.h"

namespace {

struct WhoisOptions {
  std::string server = kWhoisDefaultHost;
  int port = kWhoisPort;
  // As the whois window sets it.
  int timeoutMs = 5000;
  bool json = false;
  std::string query;
};

void PrintBytes(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

int RunWhois(const WhoisOptions& options) {
  TIdWhois whois;
  whois.Host = options.server;
  whois.Port = options.port;
  whois.ReadTimeout = options.timeoutMs;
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
  command->add_option("-s,--server", options->server, "Whois server name or dotted IPv4 address")
      ->capture_default_str();
  command->add_option("-p,--port", options->port, "Server port")->check(CLI::Range(1, 65535))->capture_default_str();
  command->add_option("--timeout", options->timeoutMs, "Longest wait for the next piece of the answer, ms (0: no limit)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_flag("--json", options->json, "Print one JSON object {\"server\", \"answer\"}");
  command->add_option("QUERY", options->query, "The query line sent to the server")->required();
  return {command, [options] { return RunWhois(*options); }};
}
