#pragma once
// The failure classes of the network layer. Every failure carries a fixed English message;
// callers catch only the classes they expect.

#include <exception>
#include <string>

// The runtime's base exception: a message and nothing else. Failures outside the network
// layer's own tree (e.g. a failed decoder assertion) derive from it directly.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

// The runtime's failed-assertion error: an ordinary recoverable failure outside the network tree,
// so callers that catch only their own classes let it pass. Message: "text (unit, line n)".
class EAssertionFailed : public Exception {
public:
  EAssertionFailed(const std::string& text, const std::string& unit, int line)
      : Exception(text + " (" + unit + ", line " + std::to_string(line) + ")") {}
};

class EIdException : public Exception {
  using Exception::Exception;
};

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

// The class name of an exception as a user reads it ("EIdSocketError"), for reports.
std::string ExceptionClassName(const std::exception& e);
