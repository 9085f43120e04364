#pragma once
// Each command of zentiq-trace adds its options to the application and returns what to run when
// the command line chose it. Commands print their own output and return an exit status.

#include <functional>

#include <CLI/CLI.hpp>

using CommandAction = std::function<int()>;

struct Command {
  CLI::App* app;      // the subcommand, or the application itself for the trace
  CommandAction run;
};

// The trace is the application itself: `zentiq-trace [options] TARGET`.
Command AddTraceCommand(CLI::App& app);
Command AddWhoisCommand(CLI::App& app);
Command AddProbeCommand(CLI::App& app);
Command AddQueryCommand(CLI::App& app);
Command AddReadCommand(CLI::App& app);
