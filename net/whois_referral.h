#pragma once
// Whois that finds the right registry: ask the IANA server, which answers an address or a domain
// with the server responsible for it ("refer:"), and follow that referral. Registries refer too
// (ARIN's "ReferralServer: whois://..."), so a chain is followed, within a limit and never in a
// circle.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/whois.h"

inline constexpr const char* kWhoisIanaHost = "whois.iana.org";
// Referrals followed after the first answer; a real chain is one or two long.
inline constexpr int kWhoisMostReferrals = 3;

struct TWhoisServer {
  std::string Host;
  int Port = kWhoisPort;
  // "HOST" at the whois port, else "HOST:PORT".
  std::string Text() const;
  // The same server: host names compared without case.
  bool Same(const TWhoisServer& other) const;
};

// The server an answer refers the query to: the first "refer:" line (IANA) or
// "ReferralServer: whois://..." line (ARIN), its value "HOST" or "HOST:PORT". Nullopt when there is
// none, or when it is of another kind (rwhois://) or not a plain host name with a port in range.
std::optional<TWhoisServer> WhoisReferralOf(std::string_view answer);

struct TWhoisAnswer {
  TWhoisServer Server;
  std::string Answer;  // as received; after a failure, the part that arrived
};

struct TWhoisFollowed {
  // Every server asked, in order, with what it sent; never empty.
  std::vector<TWhoisAnswer> Answers;
  // Empty when the last answer is the final one; else why the chain stopped there: a referred
  // server failed (its partial answer is the last entry), referred back to a server asked
  // already, or the chain was longer than kWhoisMostReferrals.
  std::string Problem;
  // A referred server failed: the last entry holds its part of an answer.
  bool LastFailed = false;
  // The answer to show: the last complete one.
  const TWhoisAnswer& Shown() const { return LastFailed ? Answers[Answers.size() - 2] : Answers.back(); }
};

// Asks `first` through `client` (its limits and time-outs; Host and Port are set per query) and
// follows referrals. A failure of the first server propagates as Query's does, with `partial`
// holding what arrived; everything after it ends in Problem instead, keeping what came before.
TWhoisFollowed FollowWhois(TIdWhois& client, const TWhoisServer& first, const std::string& query,
                           std::string& partial);
