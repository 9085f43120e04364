#pragma once
// The answers of the test whois server, shared with the tests that check them byte for byte.

#include <cstdio>
#include <string>

namespace whois_answers {

// A small registry-style answer naming the query, with the given line end.
inline std::string AnswerText(const std::string& query, const std::string& eol) {
  return "% Zentiq test whois server" + eol + "% Query: " + query + eol + eol +
         "inetnum:        198.18.0.0 - 198.19.255.255" + eol + "netname:        ZT-LAB" + eol +
         "descr:          Network benchmark test range" + eol + "country:        ZZ" + eol;
}

// `size` bytes of numbered text lines, so that a lost, doubled or reordered chunk shows.
inline std::string NumberedAnswer(size_t size) {
  std::string answer;
  answer.reserve(size + 80);
  char line[96];
  for (unsigned long number = 0; answer.size() < size; ++number) {
    int length = std::snprintf(line, sizeof line, "inetnum-%09lu: 198.18.%lu.%lu abcdefghijklmnopqrstuvwxyz\n",
                               number, (number >> 8) & 255, number & 255);
    answer.append(line, static_cast<size_t>(length));
  }
  answer.resize(size);
  return answer;
}

// An answer in Latin-1, as older registry records are: bytes that are not UTF-8.
inline std::string Latin1Answer() {
  return "descr:          Z\xFCrich, Gen\xE8ve\n"
         "address:        Stra\xDF" "e 1\n";
}

// The first part of an answer, sent before silence or a reset.
inline std::string PartialAnswer(const std::string& query) { return "% Partial answer for " + query + "\n"; }

// An IANA-style answer that sends the query on to `server` ("HOST" or "HOST:PORT").
inline std::string ReferralAnswer(const std::string& query, const std::string& server) {
  return "% IANA-style test referral\n% Query: " + query + "\n\nrefer:        " + server +
         "\n\ninetnum:      198.0.0.0 - 198.255.255.255\nwhois:        " + server + "\nstatus:       ALLOCATED\n";
}

constexpr size_t kBigAnswerSize = 20u * 1024 * 1024;

}  // namespace whois_answers
