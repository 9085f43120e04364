#pragma once
// The process-wide socket stack: host-text conversion, the error check that turns failed socket
// calls into EIdSocketError, and the wait over lists of sockets. Only IPv4 is used.

#include <netinet/in.h>

#include <initializer_list>
#include <string>
#include <vector>

// Which address family a lookup may answer with. Any: IPv4 first, IPv6 only for a name that has no
// IPv4 address, so that every name traced over IPv4 before still is.
enum class TAddressFamily { Any, IPv4, IPv6 };

class TIdStack {
public:
  // Number of network components alive; the first one creates the stack, the last one frees it.
  static int UserCount();

  // "LOCALHOST" (any case) -> "127.0.0.1" ("::1" for IPv6); a dotted address unchanged; an IPv6
  // address in its shortest form; anything else through the system resolver, first address of
  // the family. Numbers in other forms the C library would take for an IPv4 address ("2001",
  // "1.2", "0x7f.1") are no host. A failed lookup raises EIdSocketError (11001, 11004...).
  static std::string ResolveHost(const std::string& host, TAddressFamily family = TAddressFamily::Any);
  // Four decimal parts from 0 to 255 split at the first three dots.
  static bool IsDottedAddress(const std::string& text);
  // Any text inet_pton takes as an IPv6 address (no zone id).
  static bool IsIPv6Address(const std::string& text);
  // Dotted IPv4 or IPv6.
  static bool IsAddress(const std::string& text) { return IsDottedAddress(text) || IsIPv6Address(text); }
  static in_addr StringToAddress(const std::string& dotted);
  static std::string AddressToString(in_addr address);

  // A result of -1 is a failure: remember errno (as a Winsock number) as the last error and raise
  // EIdSocketError, unless the number is tolerated, in which case it is returned. Otherwise 0.
  static int CheckForSocketError(long result, std::initializer_list<int> tolerated = {});
  static int LastError();
  // Remembers `err` (an errno) as the last error and raises EIdSocketError for it.
  [[noreturn]] static void RaiseSocketError(int err);

  // A select() over three lists of sockets (at most 64 each); each list keeps only the sockets that
  // are ready. A time-out of -2 waits without limit. Returns select()'s result.
  static int WSSelect(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error, int timeoutMs);

  static constexpr int kNoTimeLimit = -2;

private:
  friend class TIdStackUser;
  static void AddUser();
  static void RemoveUser();
};

// Held by every network component for its whole life.
class TIdStackUser {
public:
  TIdStackUser() { TIdStack::AddUser(); }
  TIdStackUser(const TIdStackUser&) { TIdStack::AddUser(); }
  TIdStackUser& operator=(const TIdStackUser&) = default;
  ~TIdStackUser() { TIdStack::RemoveUser(); }
};
