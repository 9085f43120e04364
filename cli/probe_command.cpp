// zentiq-trace probe: one echo exchange with a chosen time-to-live, as a hop thread makes it.

#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "net/exceptions.h"
#include "net/icmp_client.h"
#include "net/icmp_socket.h"

namespace {

// Filled in by CLI11 while parsing. AddProbeCommand holds it in a shared_ptr, so the bound fields
// live until the run lambda uses them.
struct ProbeOptions {
  int ttl = 128;
  int sequence = 0;  // 0: the client's own next sequence number
  int timeoutMs = 5000;
  bool json = false;
  std::string host;
};

// Status is printed by its name ("icTtlExpired"): readable in scripts without a table of numbers.
nlohmann::json ReplyJson(const TReplyStatus& reply, TIcmpSocketKind kind) {
  // Gives the same fields as PrintReply, but keeps IcmpType and ReplyTtl as JSON numbers and adds
  // the socket kind under "socket".
  return {{"ReplyLength", reply.ReplyLength},
          {"FromAddress", Text8(reply.FromAddress)},
          {"IcmpType", reply.IcmpType},
          {"SequenceNumber", reply.SequenceNumber},
          {"RoundTripMs", reply.RoundTripMs},
          {"ReplyTtl", reply.ReplyTtl},
          {"Status", IcmpReplyKindName(reply.Status)},
          {"socket", IcmpSocketKindName(kind)}};
}

void PrintReply(const TReplyStatus& reply, TIcmpSocketKind kind) {
  // IcmpType and ReplyTtl are cast to int, so the stream prints them as numbers even where the
  // field is a character-sized type.
  std::cout << "Status: " << IcmpReplyKindName(reply.Status) << '\n'
            << "FromAddress: " << reply.FromAddress << '\n'
            << "ReplyLength: " << reply.ReplyLength << '\n'
            << "IcmpType: " << static_cast<int>(reply.IcmpType) << '\n'
            << "SequenceNumber: " << reply.SequenceNumber << '\n'
            << "RoundTripMs: " << reply.RoundTripMs << '\n'
            << "ReplyTtl: " << static_cast<int>(reply.ReplyTtl) << '\n'
            << "Socket: " << IcmpSocketKindName(kind) << '\n';
}

// The host, receive timeout and TTL must be set before SendEcho, which sends and waits in one
// call. ReplyStatus is therefore read only after that exchange has ended.
int RunProbe(const ProbeOptions& options) {
  TIdIcmpClient client;
  try {
    client.Host = options.host;
    client.ReceiveTimeout = options.timeoutMs;
    client.SetTtl(options.ttl);
    // The sequence passed the 0 to 65535 range check, so the uint16_t cast keeps its value. 0
    // leaves the numbering to the client.
    client.SendEcho("AA", static_cast<uint16_t>(options.sequence));
  } catch (const EIdInvalidSocket& failure) {
    // An unusable socket gets the permission advice as well, but only in text mode. This keeps
    // stdout to one JSON object with --json.
    int status = ReportFailure(failure, options.json);
    if (!options.json) std::cerr << IcmpPermissionAdvice() << '\n';
    return status;
  } catch (const EIdException& failure) {
    return ReportFailure(failure, options.json);
  }
  if (options.json) {
    PrintJson(ReplyJson(client.ReplyStatus(), client.SocketKind()));
  } else {
    PrintReply(client.ReplyStatus(), client.SocketKind());
  }
  return kExitDone;
}

}  // namespace

Command AddProbeCommand(CLI::App& app) {
  // CLI11 writes the options through references into this object. The returned lambda owns a copy
  // of the pointer, which keeps it alive after this function returns.
  auto options = std::make_shared<ProbeOptions>();
  CLI::App* probe = app.add_subcommand("probe", "Send one ICMP echo request (payload \"AA\") and show its reply.");
  probe->add_option("--ttl", options->ttl, "IP time-to-live of the request")->check(CLI::Range(1, 255));
  probe->add_option("--seq", options->sequence, "ICMP sequence number (0: the client's default)")
      ->check(CLI::Range(0, 65535));
  // 0 is accepted here; what a zero wait means is left to the client.
  probe->add_option("--timeout", options->timeoutMs, "milliseconds to wait for the reply")
      ->check(CLI::NonNegativeNumber);
  probe->add_flag("--json", options->json, "print one JSON object");
  probe->add_option("HOST", options->host, "dotted IPv4 address or host name")->required();
  return {probe, [options] { return RunProbe(*options); }};
}
