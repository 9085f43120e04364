#include "net/exceptions.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "net/socket_errors.h"

namespace {

std::string Format(const char* pattern, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

EIdSocketError::EIdSocketError(int lastError)
    : EIdException("Socket Error # " + std::to_string(lastError) + "\r\n" + SocketErrorText(lastError)),
      lastError_(lastError) {}

EIdInvalidPortRange::EIdInvalidPortRange(int portMin, int portMax)
    : EIdSocketHandleError(Format("Invalid Port Range (%d - %d)", portMin, portMax)) {}

EIdCanNotBindPortInRange::EIdCanNotBindPortInRange(int portMin, int portMax)
    : EIdSocketHandleError(Format("Can not bind in port range (%d - %d)", portMin, portMax)) {}

std::string ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}
