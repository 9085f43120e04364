#include "lab_dns_support.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lab {

namespace {

struct TextsFile {
  TextsFile(const std::string& ns, const std::vector<std::pair<std::string, std::string>>& texts)
      : path("/tmp/" + ns + "-dns-texts.conf") {
    if (texts.empty()) return;
    std::ofstream out(path);
    for (const auto& [name, text] : texts) out << "txt-record=" << name << ",\"" << text << "\"\n";
  }
  ~TextsFile() { std::remove(path.c_str()); }
  TextsFile(const TextsFile&) = delete;
  TextsFile& operator=(const TextsFile&) = delete;
  std::string path;
};

}  // namespace

std::string StartLabDns(Lab& lab, const std::vector<std::pair<std::string, std::string>>& aliases,
                        const std::vector<std::pair<std::string, std::string>>& texts) {
  const std::string address = "127.0.0.1";
  lab.WriteEtcFile(lab.Client(), "resolv.conf", "nameserver " + address + "\n");
  // Records on the command line: every file in /etc/netns/NS is mounted over /etc by `ip netns
  // exec`, so a hosts file cannot live beside resolv.conf.
  std::vector<std::string> argv = {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                   "--no-hosts", "--listen-address=" + address, "--bind-interfaces", "--port=53",
                                   "--pid-file", "--user=root", "--log-facility=-"};
  // A dual-stack lab's server listens on ::1 too, for clients told to ask it over IPv6.
  if (lab.DualStack()) argv.push_back("--listen-address=::1");
  for (const auto& [ip, name] : lab.PtrRecords()) argv.push_back("--host-record=" + name + "," + ip);
  for (const auto& [name, ip] : aliases) argv.push_back("--address=/" + name + "/" + ip);
  // TXT records from a configuration file: only there does dnsmasq read a quoted text, whose
  // commas would otherwise split it into several strings. dnsmasq reads it once at start, so it
  // goes as soon as the server answers (or failed to).
  TextsFile textsFile(lab.Client(), texts);
  if (!texts.empty()) argv[2] = "--conf-file=" + textsFile.path;
  BackgroundProcess& server = lab.StartIn(lab.Client(), argv);
  // Ready once it answers a query for its own address (any answer will do).
  RunOptions quick;
  quick.timeout = std::chrono::milliseconds(3000);
  for (int attempt = 0; attempt < 50; ++attempt) {
    CommandResult probe = lab.RunInClient({"dig", "+time=1", "+tries=1", "@" + address, "-x", address}, quick);
    if (probe.exitStatus == 0) return address;
    if (!server.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("lab: dnsmasq did not start: " + server.Output());
}

std::string OriginName(const std::string& address, const std::string& zone) {
  in_addr bytes{};
  if (inet_pton(AF_INET, address.c_str(), &bytes) != 1) throw std::invalid_argument("lab: not an IPv4 address: " + address);
  const auto* b = reinterpret_cast<const unsigned char*>(&bytes);
  return std::to_string(b[3]) + '.' + std::to_string(b[2]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[0]) +
         ".origin." + zone;
}

}  // namespace lab
