#pragma once
// The machine's primary DNS server: the server every hop thread asks for its reverse lookups and
// that the windows print when a trace starts. On Linux it is the first nameserver line with an
// IPv4 address in /etc/resolv.conf (the first IPv6 one when there is none), read once at program start.

#include <string>
#include <string_view>

// Dotted or IPv6 address, or empty when no nameserver is configured (lookups then fail and the hops
// are named "unknown"; the program runs all the same).
extern std::string PrimaryDnsServer;

// Fills PrimaryDnsServer from /etc/resolv.conf the first time it runs; later calls keep it.
void DiscoverPrimaryDnsServer();

// The first "nameserver" entry of a resolv.conf text that is a dotted IPv4 address, else empty.
std::string FirstIPv4NameServer(std::string_view resolvConf);

// The first IPv4 nameserver; without one, the first IPv6 one (a zone id makes no address); else empty.
std::string FirstNameServer(std::string_view resolvConf);
