#pragma once
// Lab routes for the window's traces. The window runs in this process: the test thread enters the
// lab's client namespace while it starts a trace, and the trace's threads, started from it, stay
// there; the window's reverse lookups go to the lab's DNS server.

#include <string>

#include "lab_dns_support.h"
#include "lab_support.h"

namespace uitest {

// The calling thread's network namespace is `ns` for the object's lifetime.
class InNamespace {
public:
  explicit InNamespace(const std::string& ns);
  ~InNamespace();
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;

private:
  int home_ = -1;
};

using lab::kTargetName;
using lab::NamedChain;
using lab::RouterName;

}  // namespace uitest
