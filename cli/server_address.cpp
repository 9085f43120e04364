/*
 * Splits the text three ways: a bare IPv6 address is all host with no port, a bracketed one takes
 * an optional ":PORT" after "]", and anything else splits at the last colon. For "[::1]:53" the
 * host is "::1" and the port text "53".
 */
#include "cli/server_address.h"

#include "net/stack.h"

bool SplitServerAddress(const std::string& text, std::string& host, int& port) {
  std::string portText;
  bool portGiven = false;
  if (TIdStack::IsIPv6Address(text)) {
    host = text;
  } else if (text.starts_with('[')) {
    const auto closing = text.find(']');
    if (closing == std::string::npos) return false;
    host = text.substr(1, closing - 1);
    const std::string after = text.substr(closing + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    portGiven = !after.empty();
    if (portGiven) portText = after.substr(1);
  } else {
    const auto colon = text.rfind(':');
    // With no colon, rfind gives npos and substr keeps the whole text as the host.
    host = text.substr(0, colon);
    portGiven = colon != std::string::npos;
    if (portGiven) portText = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (!portGiven) return true;
  // Five digits at most keeps stoi within int, so "99999" reaches the range check and fails there.
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int number = std::stoi(portText);
  if (number < 1 || number > 65535) return false;
  port = number;
  return true;
}
