#pragma once
// TMetricsEndpoint: the HTTP side of the exporter. prometheus-cpp's exposer serves the registry at
// /metrics; / is a short page naming the targets and linking there. Everything else is civetweb's
// own "404 Not Found".
//
// The server has its own small pool of threads and never touches a session: a scrape reads the
// registry, which the owner's thread updates, so a slow or hostile client can only hold up other
// clients, never the probes. Its limits (see the .cpp) cut such clients off after a short wait.

#include <memory>
#include <string>
#include <vector>

namespace prometheus {
class Exposer;
class Registry;
}  // namespace prometheus

struct TListenAddress {
  std::string Address;  // dotted IPv4
  int Port = 0;         // 0: any free port (Port() tells which)
};

// "ADDR:PORT" with a dotted IPv4 address and a port of 0 to 65535; false when it is not.
bool ParseListenAddress(const std::string& text, TListenAddress& listen);

class TMetricsEndpoint {
public:
  // Listens at once; throws std::runtime_error with the reason when it cannot.
  TMetricsEndpoint(const TListenAddress& listen, const std::shared_ptr<prometheus::Registry>& registry);
  ~TMetricsEndpoint();
  TMetricsEndpoint(const TMetricsEndpoint&) = delete;
  TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

  int Port() const { return port_; }
  // The targets / names, in this order.
  void SetTargets(const std::vector<std::string>& targets);

private:
  std::unique_ptr<prometheus::Exposer> exposer_;
  int port_ = 0;
};
