#include "net/whois.h"

TIdWhois::TIdWhois() {
  Host = kWhoisDefaultHost;
  Port = kWhoisPort;
}

void TIdWhois::Query(const std::string& text, std::string& answer) {
  answer.clear();
  Connect();
  try {
    WriteLine(text);
    ReadAll(answer);
  } catch (...) {
    Disconnect();
    throw;
  }
  Disconnect();
}

std::string TIdWhois::Query(const std::string& text) {
  std::string answer;
  Query(text, answer);
  return answer;
}
