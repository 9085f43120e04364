#pragma once
// The whois client: one query line over TCP, the answer read until the server closes.

#include <array>
#include <string>

#include "net/tcp_client.h"

// The top-level-domain registry's server: the client's default Host.
inline constexpr const char* kWhoisDefaultHost = "whois.internic.net";
// The regional internet registries' servers the whois window offers, in its order
// (Asia-Pacific, European, North-American); the third is selected at first.
inline constexpr const char* kWhoisApnicHost = "whois.apnic.net";
inline constexpr const char* kWhoisRipeHost = "whois.ripe.net";
inline constexpr const char* kWhoisArinHost = "whois.arin.net";
inline constexpr std::array<const char*, 3> kWhoisRegistryServers = {kWhoisApnicHost, kWhoisRipeHost,
                                                                    kWhoisArinHost};
inline constexpr int kWhoisRegistrySelected = 2;
inline constexpr int kWhoisPort = 43;

class TIdWhois : public TIdTCPClient {
public:
  TIdWhois();

  // Connect, send the text as one line, read everything until the server closes, disconnect (also
  // when writing or reading failed; the failure then propagates). `answer` holds the server's bytes
  // exactly as received; after a failure while reading it holds every chunk that arrived before it.
  void Query(const std::string& text, std::string& answer);
  std::string Query(const std::string& text);
};
