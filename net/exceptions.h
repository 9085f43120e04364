#pragma once
// The failure classes of the network layer, below the shared root EIdException. Every failure
// carries a fixed English message; callers catch only the classes they expect.

#include <string>

#include "base/exceptions.h"

// Intermediate classes of the tree.
class EIdSilentException : public EIdException {
  using EIdException::EIdException;
};
class EIdSocketHandleError : public EIdException {
  using EIdException::EIdException;
};
class EIdStackError : public EIdException {
  using EIdException::EIdException;
};

// A failed socket call. `LastError` is the Winsock-style number (10061 for a refused connect...).
class EIdSocketError : public EIdException {
public:
  explicit EIdSocketError(int lastError);
  int LastError() const noexcept { return lastError_; }

private:
  int lastError_;
};

class EIdInvalidSocket : public EIdException {
public:
  EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdConnClosedGracefully : public EIdSilentException {
public:
  EIdConnClosedGracefully() : EIdSilentException("Connection Closed Gracefully.") {}
};

class EIdPackageSizeTooBig : public EIdSocketHandleError {
public:
  EIdPackageSizeTooBig() : EIdSocketHandleError("Package Size Too Big.") {}
};

class EIdNotAllBytesSent : public EIdSocketHandleError {
public:
  EIdNotAllBytesSent() : EIdSocketHandleError("Not all bytes sent.") {}
};

class EIdCouldNotBindSocket : public EIdSocketHandleError {
public:
  EIdCouldNotBindSocket()
      : EIdSocketHandleError("Could not bind socket. Address and port are already in use.") {}
};

class EIdInvalidPortRange : public EIdSocketHandleError {
public:
  EIdInvalidPortRange(int portMin, int portMax);
};

class EIdCanNotBindPortInRange : public EIdSocketHandleError {
public:
  EIdCanNotBindPortInRange(int portMin, int portMax);
};

class EIdStackSetSizeExceeded : public EIdStackError {
public:
  EIdStackSetSizeExceeded() : EIdStackError("Set Size Exceeded.") {}
};

class EIdStackInitializationFailed : public EIdStackError {
public:
  EIdStackInitializationFailed() : EIdStackError("Winsock Initialization Error.") {}
};
