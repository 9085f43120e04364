#include "metrics/metrics_endpoint.h"

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include <CivetServer.h>
#include <civetweb.h>
#include <prometheus/exposer.h>
#include <prometheus/registry.h>

#include "net/stack.h"

namespace {

// Every client is served by one of these threads from start to end, so an idle or trickling
// client holds one for at most the request timeout. Enough threads that a crowd of idle
// connections drains in a few seconds; a real scrape sends its request at once.
constexpr const char* kServerThreads = "64";
constexpr const char* kRequestTimeoutMs = "1000";
// Accepted connections waiting for a thread; beyond them the kernel's backlog holds the rest.
constexpr const char* kConnectionQueue = "256";
constexpr const char* kMaxRequestBytes = "8192";

// The / page of each listening port. civetweb's callbacks carry no pointer of ours, but every
// request knows the port it came in on.
std::mutex pagesMutex;
std::map<int, std::string> pages;

std::string HtmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

int ServeFrontPage(mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  if (request == nullptr || request->local_uri == nullptr || std::strcmp(request->local_uri, "/") != 0) return 0;
  std::string page;
  {
    std::lock_guard<std::mutex> lock(pagesMutex);
    auto found = pages.find(request->server_port);
    if (found == pages.end()) return 0;
    page = found->second;
  }
  if (std::strcmp(request->request_method, "GET") != 0 && std::strcmp(request->request_method, "HEAD") != 0) {
    mg_send_http_error(connection, 405, "Only GET and HEAD here");
    return 405;
  }
  mg_send_http_ok(connection, "text/html; charset=utf-8", static_cast<long long>(page.size()));
  if (std::strcmp(request->request_method, "GET") == 0) mg_write(connection, page.data(), page.size());
  return 200;
}

}  // namespace

bool ParseListenAddress(const std::string& text, TListenAddress& listen) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int port = std::stoi(digits);
  if (port > 65535) return false;
  listen.Address = text.substr(0, colon);
  listen.Port = port;
  return TIdStack::IsDottedAddress(listen.Address);
}

TMetricsEndpoint::TMetricsEndpoint(const TListenAddress& listen, const std::shared_ptr<prometheus::Registry>& registry) {
  static CivetCallbacks callbacks = [] {
    CivetCallbacks made;
    made.begin_request = ServeFrontPage;
    return made;
  }();
  std::vector<std::string> options = {"listening_ports",    listen.Address + ":" + std::to_string(listen.Port),
                                      "num_threads",        kServerThreads,
                                      "request_timeout_ms", kRequestTimeoutMs,
                                      "connection_queue",   kConnectionQueue,
                                      "max_request_size",   kMaxRequestBytes,
                                      "enable_keep_alive",  "no"};
  try {
    exposer_ = std::make_unique<prometheus::Exposer>(options, &callbacks);
  } catch (const std::exception& failure) {
    throw std::runtime_error("Cannot serve metrics on " + listen.Address + ":" + std::to_string(listen.Port) + ": " +
                             failure.what());
  }
  exposer_->RegisterCollectable(registry);
  const std::vector<int> ports = exposer_->GetListeningPorts();
  if (ports.empty()) throw std::runtime_error("Cannot serve metrics: no listening port");
  port_ = ports.front();
  SetTargets({});
}

TMetricsEndpoint::~TMetricsEndpoint() {
  exposer_.reset();
  std::lock_guard<std::mutex> lock(pagesMutex);
  pages.erase(port_);
}

void TMetricsEndpoint::SetTargets(const std::vector<std::string>& targets) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Zentiq TraceRoute exporter</title></head>\n"
      "<body><h1>Zentiq TraceRoute exporter</h1>\n<p><a href=\"/metrics\">Metrics</a></p>\n<p>Targets watched: " +
      std::to_string(targets.size()) + "</p>\n<ul>\n";
  for (const std::string& target : targets) page += "<li>" + HtmlEscaped(target) + "</li>\n";
  page += "</ul></body></html>\n";
  std::lock_guard<std::mutex> lock(pagesMutex);
  pages[port_] = std::move(page);
}
