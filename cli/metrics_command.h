#pragma once
// zentiq-trace --watch --metrics ADDR:PORT [--targets FILE] TARGET...: an exporter of the cycles'
// figures for Prometheus (see metrics/).

#include <string>
#include <vector>

#include "engine/trace_settings.h"

struct MetricsExporterOptions {
  std::string listen;       // ADDR:PORT
  std::string targetsFile;  // empty: only the command line's targets
  std::vector<std::string> targets;
};

// Runs until SIGINT or SIGTERM; `settings` (Host aside) is what every target's session uses.
// Returns the exit status.
int RunMetricsExporter(const MetricsExporterOptions& options, const TTraceSettings& settings);
