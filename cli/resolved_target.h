#pragma once
// Resolving the target before the trace starts, so that Ctrl-C is answered while the name is
// still being looked up: the system resolver cannot be interrupted, but waiting for it can.

#include <functional>
#include <memory>
#include <string>

#include "engine/hop_network.h"

// Resolves `host` on a thread of its own, polling `interrupted` meanwhile. Returns the network the
// trace should use: `network` with `host` already resolved (or already failed, with the same
// error), or nullptr when `interrupted` answered true first; the lookup is then left to finish
// on its own. A dotted address needs no lookup: `network` itself is returned at once.
std::shared_ptr<THopNetwork> ResolveTarget(const std::string& host, std::shared_ptr<THopNetwork> network,
                                           const std::function<bool()>& interrupted);
