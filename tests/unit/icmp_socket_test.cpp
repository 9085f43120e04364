// Choosing the ICMP socket kind when the system refuses part of what a datagram socket needs. The
// refusals are injected: this test program puts its own socket() and setsockopt() in front of the C
// library's, and they refuse only while a test asks them to.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/exceptions.h"
#include "net/icmp_socket.h"
#include "net/socket_handle.h"

namespace {

// Raw sockets refused as for an ordinary user, ICMP datagram sockets granted (as a UDP socket,
// which takes the same options, so no kernel setting is needed).
bool datagramOnly = false;
bool refuseRecvErr = false;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

class IcmpSocketRefusals : public ::testing::Test {
protected:
  void SetUp() override { datagramOnly = true; }
  void TearDown() override {
    datagramOnly = false;
    refuseRecvErr = false;
  }
};

TEST_F(IcmpSocketRefusals, DatagramSocketWithErrorQueueIsTaken) {
  TIdSocketHandle handle;
  EXPECT_EQ(OpenIcmpSocket(handle, IPPROTO_ICMP), TIcmpSocketKind::Dgram);
  EXPECT_TRUE(handle.HandleAllocated());
  EXPECT_EQ(AvailableIcmpSocketKind(), TIcmpSocketKind::Dgram);
}

// A datagram socket whose error queue cannot be switched on would never see a router's reply: it
// is refused as a whole, and no socket of the wrong kind stays open.
TEST_F(IcmpSocketRefusals, RefusedErrorQueueLeavesNoSocketOpen) {
  refuseRecvErr = true;
  const int before = OpenDescriptors();
  TIdSocketHandle handle;
  EXPECT_THROW(OpenIcmpSocket(handle, IPPROTO_ICMP), EIdException);
  EXPECT_FALSE(handle.HandleAllocated());
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(AvailableIcmpSocketKind(), TIcmpSocketKind::None);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

extern "C" int socket(int domain, int type, int protocol) {
  static const auto real = Real<int (*)(int, int, int)>("socket");
  if (datagramOnly && domain == AF_INET && protocol == IPPROTO_ICMP) {
    const int kind = type & 0xF;
    if (kind == SOCK_RAW) {
      errno = EPERM;
      return -1;
    }
    if (kind == SOCK_DGRAM) return real(domain, type, IPPROTO_UDP);
  }
  return real(domain, type, protocol);
}

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) noexcept {
  static const auto real = Real<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  if (refuseRecvErr && level == IPPROTO_IP && name == IP_RECVERR) {
    errno = ENOPROTOOPT;
    return -1;
  }
  return real(fd, level, name, value, length);
}
