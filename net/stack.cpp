#include "net/stack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <variant>
#include <strings.h>

#include "net/exceptions.h"
#include "net/socket_errors.h"

namespace {

std::mutex stackLock;
int stackUsers = 0;
std::atomic<int> lastError{0};

bool IsByteNumber(std::string_view part) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  return ec == std::errc() && end == part.data() + part.size() && value <= 255;
}

// select() counts a descriptor as readable on data, end of stream or an error, and as writable
// when it can send or has failed.
constexpr short kReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short kWriteReady = POLLOUT | POLLERR;
constexpr short kErrorReady = POLLPRI;

void AddEntries(const std::vector<int>* sockets, short events, std::vector<pollfd>& entries) {
  if (!sockets) return;
  for (int fd : *sockets) entries.push_back({fd, events, 0});
}

// Keeps the sockets whose entries (from `at` on, in list order) are ready; returns how many.
int KeepReady(std::vector<int>* sockets, short ready, const std::vector<pollfd>& entries, size_t& at) {
  if (!sockets) return 0;
  std::vector<int> kept;
  for (int fd : *sockets)
    if (entries[at++].revents & ready) kept.push_back(fd);
  *sockets = std::move(kept);
  return static_cast<int>(sockets->size());
}

}  // namespace

int TIdStack::UserCount() {
  std::lock_guard guard(stackLock);
  return stackUsers;
}

void TIdStack::AddUser() {
  std::lock_guard guard(stackLock);
  ++stackUsers;
}

void TIdStack::RemoveUser() {
  std::lock_guard guard(stackLock);
  --stackUsers;
}

bool TIdStack::IsDottedAddress(const std::string& text) {
  std::string_view rest = text;
  for (int part = 0; part < 3; ++part) {
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || !IsByteNumber(rest.substr(0, dot))) return false;
    rest.remove_prefix(dot + 1);
  }
  return IsByteNumber(rest);
}

bool TIdStack::IsIPv6Address(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

namespace {

[[noreturn]] void RaiseLookupError(int number) {
  lastError = number;
  throw EIdSocketError(number);
}

// The first address of `family` the system resolver knows for `host`, or the lookup's error number.
std::variant<std::string, int> LookUp(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) return SocketErrorFromLookup(result, errno);
  char text[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, text, sizeof text);
  std::string address = family == AF_INET6
                            ? std::string(text)
                            : TIdStack::AddressToString(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return address;
}

}  // namespace

std::string TIdStack::ResolveHost(const std::string& host, TAddressFamily family) {
  const bool v4 = family != TAddressFamily::IPv6;
  const bool v6 = family != TAddressFamily::IPv4;
  if (strcasecmp(host.c_str(), "LOCALHOST") == 0) return v4 ? "127.0.0.1" : "::1";
  if (IsDottedAddress(host)) {
    if (!v4) RaiseLookupError(kErrNoData);
    return host;
  }
  if (in6_addr address{}; inet_pton(AF_INET6, host.c_str(), &address) == 1) {
    if (!v6) RaiseLookupError(kErrNoData);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
  }
  // getaddrinfo takes "2001" for 0.0.7.209: a number typed as a host is a typing slip (the first
  // group of an IPv6 address, say), never a host to trace.
  if (in_addr number{}; inet_aton(host.c_str(), &number) != 0) RaiseLookupError(kErrHostNotFound);

  std::variant<std::string, int> answer = kErrHostNotFound;
  if (v4) answer = LookUp(host, AF_INET);
  if (v6 && !std::holds_alternative<std::string>(answer)) {
    auto second = LookUp(host, AF_INET6);
    // With both families asked, a failure says what the IPv4 lookup said, as it did before.
    if (std::holds_alternative<std::string>(second) || !v4) answer = second;
  }
  if (auto* number = std::get_if<int>(&answer)) RaiseLookupError(*number);
  return std::get<std::string>(answer);
}

in_addr TIdStack::StringToAddress(const std::string& dotted) {
  in_addr address{};
  auto* bytes = reinterpret_cast<unsigned char*>(&address.s_addr);
  std::string_view rest = dotted;
  for (int part = 0; part < 4; ++part) {
    auto dot = rest.find('.');
    std::string_view number = rest.substr(0, dot);
    int value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    bytes[part] = static_cast<unsigned char>(value);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return address;
}

std::string TIdStack::AddressToString(in_addr address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

int TIdStack::CheckForSocketError(long result, std::initializer_list<int> tolerated) {
  if (result != -1) return 0;
  int number = SocketErrorFromErrno(errno);
  lastError = number;
  for (int allowed : tolerated)
    if (allowed == number) return number;
  throw EIdSocketError(number);
}

int TIdStack::LastError() { return lastError; }

void TIdStack::RaiseSocketError(int err) {
  lastError = SocketErrorFromErrno(err);
  throw EIdSocketError(lastError);
}

// poll() stands in for select(): a select() set holds only descriptors below FD_SETSIZE, and a
// process with many files open hands out higher ones. The results are those select() gives.
int TIdStack::WSSelect(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error, int timeoutMs) {
  for (const std::vector<int>* sockets : {read, write, error})
    if (sockets && sockets->size() > 64) throw EIdStackSetSizeExceeded();
  // select() refuses a negative time-out other than "none given".
  if (timeoutMs < 0 && timeoutMs != kNoTimeLimit) {
    errno = EINVAL;
    return -1;
  }
  std::vector<pollfd> entries;
  AddEntries(read, POLLIN, entries);
  AddEntries(write, POLLOUT, entries);
  AddEntries(error, POLLPRI, entries);
  int result = poll(entries.data(), entries.size(), timeoutMs == kNoTimeLimit ? -1 : timeoutMs);
  if (result < 0) return result;
  for (const pollfd& entry : entries) {
    if (entry.revents & POLLNVAL) {
      errno = EBADF;  // as select() reports a descriptor that is not open
      return -1;
    }
  }
  size_t at = 0;
  result = KeepReady(read, kReadReady, entries, at);
  result += KeepReady(write, kWriteReady, entries, at);
  result += KeepReady(error, kErrorReady, entries, at);
  return result;
}
