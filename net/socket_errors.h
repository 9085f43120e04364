#pragma once
// Socket error numbers. The layer speaks the Winsock numbering (10061 = connection refused,
// 11001 = host not found) so that messages read the same on every system; the platform's own
// errno and resolver codes are mapped onto it here and nowhere else.

#include <string>

// Well-known numbers the clients test for.
enum SocketErrorNumber : int {
  kErrInterrupted = 10004,
  kErrBadFile = 10009,
  kErrAccessDenied = 10013,
  kErrWouldBlock = 10035,
  kErrInProgress = 10036,
  kErrNotSocket = 10038,
  kErrMessageTooLong = 10040,
  kErrAddressInUse = 10048,
  kErrConnAborted = 10053,
  kErrConnReset = 10054,
  kErrNotConnected = 10057,
  kErrShutdown = 10058,
  kErrTimedOut = 10060,
  kErrConnRefused = 10061,
  kErrHostUnreachable = 10065,
  kErrHostNotFound = 11001,
  kErrTryAgain = 11002,
  kErrNoRecovery = 11003,
  kErrNoData = 11004,
};

// The text shown after "Socket Error # N\r\n"; empty for numbers without one.
std::string SocketErrorText(int number);

// errno -> Winsock number; numbers without a counterpart pass through unchanged.
int SocketErrorFromErrno(int err);

// getaddrinfo() result -> Winsock number (11001 host not found, 11004 no data...).
int SocketErrorFromLookup(int gaiResult, int err);
