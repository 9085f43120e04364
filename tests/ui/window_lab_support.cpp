/*
 * Scoped switch of the calling thread's network namespace: the constructor keeps a descriptor for
 * the current one and enters /run/netns/<ns>, throwing on any failure; the destructor re-enters
 * the kept one.
 */
#include "window_lab_support.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <stdexcept>

namespace uitest {

InNamespace::InNamespace(const std::string& ns) {
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (home_ < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
    if (target >= 0) close(target);
    if (home_ >= 0) close(home_);
    throw std::runtime_error("cannot enter namespace " + ns);
  }
  close(target);
}

InNamespace::~InNamespace() {
  setns(home_, CLONE_NEWNET);
  close(home_);
}

}  // namespace uitest
