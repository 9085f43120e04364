#pragma once
// The whois client: one query line over TCP, the answer read until the server closes.

#include <array>
#include <cstddef>
#include <string>

#include "net/exceptions.h"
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

// A server may stream for ever, or drip a byte at a time just inside the read time-out. Whois
// answers are a few kilobytes; these limits are far above any real one and still end such a query.
inline constexpr std::size_t kWhoisMaxAnswerSize = 64u << 20;  // 64 MiB
inline constexpr int kWhoisAnswerTimeLimit = 300000;           // 5 minutes, ms

// The answer grew past MaxAnswerSize.
class EIdWhoisAnswerTooLarge : public EIdException {
public:
  explicit EIdWhoisAnswerTooLarge(std::size_t limit);
};

// The answer was still coming AnswerTimeLimit ms after the query was sent.
class EIdWhoisAnswerTooSlow : public EIdException {
public:
  explicit EIdWhoisAnswerTooSlow(int limitMs);
};

class TIdWhois : public TIdTCPClient {
public:
  TIdWhois();

  // The most bytes of an answer kept; one more ends the query with EIdWhoisAnswerTooLarge.
  std::size_t MaxAnswerSize = kWhoisMaxAnswerSize;
  // The longest time from sending the query to the answer's end, ms (0: no limit); past it the
  // query ends with EIdWhoisAnswerTooSlow. ReadTimeout still limits each wait within it.
  int AnswerTimeLimit = kWhoisAnswerTimeLimit;

  // Connect, send the text as one line, read everything until the server closes, disconnect (also
  // when writing or reading failed; the failure then propagates). `answer` holds the server's bytes
  // exactly as received; after a failure while reading it holds every chunk that arrived before it
  // (after a limit was passed, the first MaxAnswerSize bytes or what came within the time).
  void Query(const std::string& text, std::string& answer);
  std::string Query(const std::string& text);

private:
  // ReadAll within MaxAnswerSize and AnswerTimeLimit.
  void ReadAnswer(std::string& answer);
};
