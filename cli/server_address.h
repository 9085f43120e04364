#pragma once
// "HOST[:PORT]" as --dns and query -s take it, where an IPv6 address is written bare (no port) or
// in brackets ("[2001:db8::53]:53").

#include <string>

// Splits `text` into the host and, when given, the port (1 to 65535; `port` is left alone
// otherwise). False when the port is no such number, the brackets do not close, or the host is
// empty.
bool SplitServerAddress(const std::string& text, std::string& host, int& port);
