/*
 * Builds the messages of the network exceptions that take numbers: a socket error's number
 * followed by its text, and a port range written into a fixed pattern.
 */
#include "net/exceptions.h"

#include <cstdio>

#include "net/socket_errors.h"

namespace {

// Text longer than 127 characters is cut by snprintf; for example, 1024 and 2048 give "Invalid
// Port Range (1024 - 2048)".
std::string Format(const char* pattern, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

// The number is kept unchanged for LastError after it is written into the first line of the
// message.
EIdSocketError::EIdSocketError(int lastError)
    : EIdException("Socket Error # " + std::to_string(lastError) + "\r\n" + SocketErrorText(lastError)),
      lastError_(lastError) {}

EIdInvalidPortRange::EIdInvalidPortRange(int portMin, int portMax)
    : EIdSocketHandleError(Format("Invalid Port Range (%d - %d)", portMin, portMax)) {}

EIdCanNotBindPortInRange::EIdCanNotBindPortInRange(int portMin, int portMax)
    : EIdSocketHandleError(Format("Can not bind in port range (%d - %d)", portMin, portMax)) {}
