#pragma once
// A real DNS server for a lab: dnsmasq answering A and PTR records for the lab's named nodes
// (their ptrName) and the TXT records a test gives, and nothing else, inside one namespace (--no-resolv --no-hosts). The client namespace's resolv.conf
// (/etc/netns/CLIENT/resolv.conf, which `ip netns exec` mounts over /etc/resolv.conf) points at
// it, so programs run in the client resolve lab names and discover it as their primary DNS
// server without any lookup leaving the lab. Names it does not hold get an error answer.

#include <string>
#include <utility>
#include <vector>

#include "lab_support.h"

namespace lab {

// Starts the server in the client namespace on 127.0.0.1:53 (and [::1]:53 in a dual-stack lab,
// with AAAA and ip6.arpa records as well) and writes the client's
// resolv.conf; returns the server's address. Waits (bounded) until it answers; raises
// std::runtime_error when it does not.
// `aliases` are further names (name -> address) it answers A queries for, such as a well-known
// server's name pointing at a stand-in inside the lab. `texts` are TXT records (name -> one
// string; a name given several times gets several records).
std::string StartLabDns(Lab& lab, const std::vector<std::pair<std::string, std::string>>& aliases = {},
                        const std::vector<std::pair<std::string, std::string>>& texts = {});

// The IP-to-ASN service's origin name of a dotted IPv4 address under `zone`:
// ("198.18.3.2", "asn.lab.test") -> "2.3.18.198.origin.asn.lab.test".
std::string OriginName(const std::string& address, const std::string& zone);

}  // namespace lab
