#pragma once
// The failure classes every part of the program shares: the runtime's base exception, its
// failed-assertion error, and the root of the network layer's tree, which the URI parser of the
// support library raises too. Every failure carries a fixed English message; callers catch only
// the classes they expect.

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

// The root of the network layer's tree (net/exceptions.h has its branches).
class EIdException : public Exception {
  using Exception::Exception;
};

// The class name of an exception as a user reads it ("EIdSocketError"), for reports.
std::string ExceptionClassName(const std::exception& e);
