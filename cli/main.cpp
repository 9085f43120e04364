// zentiq-trace: the headless front end over the trace engine and the network clients.

#include <iostream>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "support/version_info.h"

int main(int argc, char** argv) {
  CLI::App app{"Zentiq TraceRoute from a terminal: trace a route, probe one hop, query DNS or whois, read a saved trace.",
               "zentiq-trace"};
  app.require_subcommand(0, 1);
  // The version is the one the program's own file carries, as the about box reads it.
  app.set_version_flag("--version", [] { return "Zentiq TraceRoute " + OwnVersionInfo()->FileVersion(); });

  std::vector<Command> commands = {
      AddTraceCommand(app),
      AddProbeCommand(app),
      AddWhoisCommand(app),
      AddQueryCommand(app),
      AddReadCommand(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  for (const Command& command : commands)
    if (command.app != &app && command.app->parsed()) return command.run();
  // No subcommand: the trace, which is the application itself.
  for (const Command& command : commands)
    if (command.app == &app) return command.run();
  std::cerr << app.help();
  return kExitUsage;
}
