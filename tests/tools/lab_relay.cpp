// lab_relay IF_A IF_B DELAY_MS: copies every Ethernet frame arriving on one interface out of the
// other, DELAY_MS milliseconds later, in both directions. It stands in a lab link where a netem
// qdisc would (these kernels have none): the link is cut into two veth pairs whose middle ends sit
// in the relay's namespace. The node-side veths must send full checksums (tx offload off), since
// frames are copied as they are. Runs until SIGTERM or SIGINT.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/tools/tool_clock_and_stop.h"

namespace {

using tool::NowMs;
using tool::stopping;

struct Port {
  int fd = -1;
  int index = 0;
};

struct Frame {
  int64_t due;
  int out;  // index into the ports
  std::vector<uint8_t> bytes;
};

Port OpenPort(const char* name) {
  Port port;
  port.index = static_cast<int>(if_nametoindex(name));
  if (port.index == 0) {
    std::fprintf(stderr, "lab_relay: no interface %s\n", name);
    std::exit(2);
  }
  port.fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (port.fd < 0) {
    std::perror("lab_relay: packet socket");
    std::exit(2);
  }
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = port.index;
  if (bind(port.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("lab_relay: bind");
    std::exit(2);
  }
  // Frames for the node behind the other side carry that node's address, not ours.
  packet_mreq membership{};
  membership.mr_ifindex = port.index;
  membership.mr_type = PACKET_MR_PROMISC;
  setsockopt(port.fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership);
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lab_relay IF_A IF_B DELAY_MS\n");
    return 2;
  }
  const int delayMs = std::atoi(argv[3]);
  Port ports[2] = {OpenPort(argv[1]), OpenPort(argv[2])};
  tool::StopOnTermOrInt();
  // The lab waits for this line before it sends anything across.
  std::printf("ready\n");
  std::fflush(stdout);

  // Frames in flight, oldest first (one delay for all, so arrival order is due order).
  std::deque<Frame> inFlight;
  constexpr size_t kMaxInFlight = 20000;
  std::vector<uint8_t> buffer(65536);

  while (!stopping) {
    int64_t now = NowMs();
    while (!inFlight.empty() && inFlight.front().due <= now) {
      Frame& frame = inFlight.front();
      sockaddr_ll to{};
      to.sll_family = AF_PACKET;
      to.sll_ifindex = ports[frame.out].index;
      to.sll_halen = ETH_ALEN;
      std::memcpy(to.sll_addr, frame.bytes.data(), ETH_ALEN);
      sendto(ports[frame.out].fd, frame.bytes.data(), frame.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
      inFlight.pop_front();
    }
    const int wait = inFlight.empty() ? 200 : static_cast<int>(std::max<int64_t>(0, inFlight.front().due - now));
    pollfd fds[2] = {{ports[0].fd, POLLIN, 0}, {ports[1].fd, POLLIN, 0}};
    if (poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      std::perror("lab_relay: poll");
      return 1;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & POLLIN)) continue;
      // Drain what is there, a bounded number at a time so the other side gets its turn.
      for (int count = 0; count < 64; ++count) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        ssize_t length = recvfrom(ports[side].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length <= 0) break;
        // Our own copies going out show up here too.
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        if (inFlight.size() >= kMaxInFlight) continue;
        inFlight.push_back({NowMs() + delayMs, 1 - side,
                            std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)});
      }
    }
  }
  return 0;
}
