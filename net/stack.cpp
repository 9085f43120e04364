#include "net/stack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/select.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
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

timeval* TimeoutFor(int timeoutMs, timeval& storage) {
  if (timeoutMs == TIdStack::kNoTimeLimit) return nullptr;
  storage.tv_sec = timeoutMs / 1000;
  storage.tv_usec = (timeoutMs % 1000) * 1000;
  return &storage;
}

void FillSet(const std::vector<int>* sockets, fd_set& set, int& highest) {
  FD_ZERO(&set);
  if (!sockets) return;
  if (sockets->size() > 64) throw EIdStackSetSizeExceeded();
  for (int fd : *sockets) {
    FD_SET(fd, &set);
    highest = std::max(highest, fd);
  }
}

void KeepReady(std::vector<int>* sockets, const fd_set& set) {
  if (!sockets) return;
  std::erase_if(*sockets, [&](int fd) { return !FD_ISSET(fd, &set); });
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

std::string TIdStack::ResolveHost(const std::string& host) {
  if (strcasecmp(host.c_str(), "LOCALHOST") == 0) return "127.0.0.1";
  if (IsDottedAddress(host)) return host;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    int number = SocketErrorFromLookup(result, errno);
    lastError = number;
    throw EIdSocketError(number);
  }
  std::string address = AddressToString(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return address;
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

int TIdStack::WSSelect(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error, int timeoutMs) {
  fd_set readSet, writeSet, errorSet;
  int highest = -1;
  FillSet(read, readSet, highest);
  FillSet(write, writeSet, highest);
  FillSet(error, errorSet, highest);
  timeval storage{};
  int result = select(highest + 1, &readSet, &writeSet, &errorSet, TimeoutFor(timeoutMs, storage));
  if (result < 0) return result;
  KeepReady(read, readSet);
  KeepReady(write, writeSet);
  KeepReady(error, errorSet);
  return result;
}
