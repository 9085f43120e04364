/*
 * Finds referrals in whois answers and follows them. WhoisReferralOf scans an answer line by line
 * for the first "refer" or "ReferralServer" key and checks its value through ServerOf. FollowWhois
 * asks the first server and then, round after round, the server the last answer names. It stops
 * when there is no referral, when the server was asked already (compared with Same), at the
 * referral limit, or when a query fails. Only the first query's failure reaches the caller; later
 * ones are recorded in the result.
 */
#include "net/whois_referral.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A trailing CR is dropped too, so lines ending in CR LF compare like lines ending in LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "HOST" or "HOST:PORT" with a host of letters, digits, "-" and "." and a port of 1 to 65535.
std::optional<TWhoisServer> ServerOf(std::string_view value) {
  TWhoisServer server;
  std::string_view host = value;
  // Example: "host.example:4321" gives host "host.example" and port 4321; without a colon the
  // default whois port stays.
  if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    const std::string_view digits = value.substr(colon + 1);
    // At most five digits keeps stoi within range; 99999 passes here and the range check then
    // rejects it.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    server.Port = std::stoi(std::string(digits));
    if (server.Port < 1 || server.Port > 65535) return std::nullopt;
  }
  constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
  // A colon inside an IPv6 address makes the text after it fail as a port, so such values give
  // nullopt.
  if (host.empty() || host.size() > 253 || host.find_first_not_of(allowed) != std::string_view::npos ||
      host.front() == '.' || host.front() == '-')
    return std::nullopt;
  server.Host = host;
  return server;
}

}  // namespace

std::string TWhoisServer::Text() const { return Port == kWhoisPort ? Host : Host + ':' + std::to_string(Port); }

bool TWhoisServer::Same(const TWhoisServer& other) const { return Port == other.Port && Lower(Host) == Lower(other.Host); }

std::optional<TWhoisServer> WhoisReferralOf(std::string_view answer) {
  // Each round consumes one line.
  while (!answer.empty()) {
    // A last line without a line feed is still read, since substr with npos takes the rest.
    const size_t end = answer.find('\n');
    const std::string_view line = answer.substr(0, end);
    answer = end == std::string_view::npos ? std::string_view{} : answer.substr(end + 1);
    const size_t colon = line.find(':');
    // A line without a colon carries no key and is skipped.
    if (colon == std::string_view::npos) continue;
    const std::string key = Lower(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));
    // The first referral key decides: an invalid value gives nullopt instead of searching further
    // down.
    if (key == "refer") return ServerOf(value);
    if (key == "referralserver") {
      constexpr std::string_view scheme = "whois://";
      if (Lower(value.substr(0, scheme.size())) != scheme) return std::nullopt;
      std::string_view rest = value.substr(scheme.size());
      if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      return ServerOf(rest);
    }
  }
  return std::nullopt;
}

TWhoisFollowed FollowWhois(TIdWhois& client, const TWhoisServer& first, const std::string& query,
                           std::string& partial) {
  TWhoisFollowed followed;
  client.Host = first.Host;
  client.Port = first.Port;
  // A failure here propagates with its partial answer left in `partial`; on success the answer
  // moves into the list and `partial` is cleared.
  client.Query(query, partial);
  followed.Answers.push_back({first, std::move(partial)});
  partial.clear();

  for (int referrals = 0;; ++referrals) {
    // A reference into the vector, used only until the push_back that can move the elements;
    // `from` copies the server before the query.
    const TWhoisAnswer& last = followed.Answers.back();
    const std::optional<TWhoisServer> next = WhoisReferralOf(last.Answer);
    if (!next) return followed;
    // The check includes the first server, so a referral back to it also counts as a loop.
    const bool asked = std::any_of(followed.Answers.begin(), followed.Answers.end(),
                                   [&](const TWhoisAnswer& answer) { return answer.Server.Same(*next); });
    if (asked) {
      followed.Problem = "Whois referral loop: " + last.Server.Text() + " refers to " + next->Text() +
                         ", which was asked already; its answer is shown.";
      return followed;
    }
    // With a limit of 3, referrals 0, 1 and 2 are followed, so at most four servers are asked; a
    // fourth referral stops the chain.
    if (referrals == kWhoisMostReferrals) {
      followed.Problem = "Whois referral limit: " + last.Server.Text() + " refers to " + next->Text() +
                         ", past " + std::to_string(kWhoisMostReferrals) + " referrals; its answer is shown.";
      return followed;
    }
    const TWhoisServer from = last.Server;
    std::string answer;
    try {
      client.Host = next->Host;
      client.Port = next->Port;
      client.Query(query, answer);
    } catch (const std::exception& failure) {
      followed.Problem = "Whois referral from " + from.Text() + " to " + next->Text() + " failed: " + failure.what();
      followed.Answers.push_back({*next, std::move(answer)});
      followed.LastFailed = true;
      return followed;
    }
    followed.Answers.push_back({*next, std::move(answer)});
  }
}
