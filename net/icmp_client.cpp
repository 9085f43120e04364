#include "net/icmp_client.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <stdexcept>

#include "net/byte_reader.h"

namespace {

// The millisecond tick the exchange is timed with; wraps like a 32-bit tick counter.
uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

uint32_t ElapsedSince(uint32_t start) {
  uint32_t now = TickCount();
  return now >= start ? now - start : now + (4294967295u - start);
}

// Bytes beyond the datagram read as 0 (only a datagram with a cut IP header lacks them).
uint8_t ByteOr0(const TByteReader& reader, size_t position) {
  return reader.Has(position, 1) ? reader.Byte(position) : 0;
}

// Least significant byte first: the order the request was written in.
std::optional<uint16_t> SequenceAt(const TByteReader& reader, size_t position) {
  if (!reader.Has(position, 2)) return std::nullopt;
  return static_cast<uint16_t>(reader.Byte(position) | reader.Byte(position + 1) << 8);
}

std::string DottedAt(const TByteReader& reader, size_t position) {
  std::string text;
  for (size_t i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(ByteOr0(reader, position + i));
  }
  return text;
}

// Lets the kernel pass a raw socket only the ICMP messages that carry `identifier` where the
// decoder looks for it: echo messages in their own header, error messages (unreachable, source
// quench, redirect, time exceeded, parameter problem) in the request they quote. A raw socket is
// otherwise handed every ICMP message that reaches the machine, so with many probes waiting at
// once each reply would wake every one of them. The decoder still checks everything it is given;
// a filter that cannot be attached only costs those wake-ups.
void PassOnlyOwnIdentifier(int socket, uint16_t identifier) {
  // Our requests carry the identifier least significant byte first; BPF loads are big-endian.
  const uint32_t wanted = static_cast<uint16_t>(identifier << 8 | identifier >> 8);
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),            // X = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),             // A = ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 14, 0),     // echo reply
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 8, 13, 0),     // echo request (seen on loopback)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 5, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 11, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 12, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),                      // any other type: about nothing of ours
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),             // A = quoted IP header's first byte
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
      BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),            // A = quoted IP header length
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),                   // X = where the quoted ICMP starts - 8
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4),         // A = quoted identifier
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),             // echo: A = identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Whether a decoded message answers the exchange with `sequence` (and `identifier`, when given).
// A message of a foreign type raises NonEchoType when it is about the exchange, and is passed
// over, the kind restored to `before`, when it is not.
bool AboutThisExchange(std::optional<uint16_t> found, std::optional<uint16_t> foundIdentifier, bool foreignType,
                       TIcmpReplyKind before, uint16_t sequence, std::optional<uint16_t> identifier,
                       TReplyStatus& status) {
  // A quote cut short before its sequence number cannot be shown to be ours.
  const bool ours = found && *found == sequence && (!identifier || foundIdentifier == identifier);
  if (foreignType) {
    // A raw socket sees every ICMP message that reaches the machine: one of a foreign type ends
    // this exchange only when it is about this exchange's own request. Any other is passed over
    // like another client's reply, or any stray message would end every hop's wait at once.
    if (ours) throw EIdIcmpException::NonEchoType();
    status.Status = before;
    return false;
  }
  return ours;
}

// The IPv6 twin of PassOnlyOwnIdentifier. An ICMPv6 socket's filter sees the ICMPv6 message
// without IPv6 header; an error quotes a 40-byte IPv6 header before our request (extension
// headers are not looked behind: our requests carry none).
void PassOnlyOwnIdentifier6(int socket, uint16_t identifier) {
  const uint32_t wanted = static_cast<uint16_t>(identifier << 8 | identifier >> 8);
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),             // A = ICMPv6 type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 128, 5, 0),    // echo request (seen on loopback)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 129, 4, 0),    // echo reply
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 4, 0, 1),      // errors are types 1 to 4
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 8 + 40 + 4),    // A = quoted identifier
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),             // echo: A = identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

const char* IcmpReplyKindName(TIcmpReplyKind kind) {
  switch (kind) {
    case icEchoReply:
      return "icEchoReply";
    case icError:
      return "icError";
    case icTimeout:
      return "icTimeout";
    case icUnreachable:
      return "icUnreachable";
    case icTtlExpired:
      return "icTtlExpired";
  }
  return "unknown";
}

namespace icmp {

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, data + i, 2);
    sum += word;
  }
  if (i < length) {
    const uint8_t last[2] = {data[i], 0};
    uint16_t word;
    std::memcpy(&word, last, 2);
    sum += word;
  }
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

std::array<uint8_t, kRequestSize> BuildEchoRequest(std::string_view payload, uint16_t identifier,
                                                    uint16_t sequence, uint32_t tick) {
  std::array<uint8_t, kRequestSize> request{};
  request[0] = 8;  // echo request
  request[1] = 0;
  request[4] = static_cast<uint8_t>(identifier);
  request[5] = static_cast<uint8_t>(identifier >> 8);
  request[6] = static_cast<uint8_t>(sequence);
  request[7] = static_cast<uint8_t>(sequence >> 8);
  for (size_t i = 0; i < 4; ++i) request[8 + i] = static_cast<uint8_t>(tick >> (8 * i));
  const size_t payloadStart = 20;
  const size_t copied = std::min(payload.size(), kPayloadSize);
  std::memcpy(request.data() + payloadStart, payload.data(), copied);
  std::fill(request.begin() + payloadStart + copied, request.end(), uint8_t{'E'});
  const uint16_t checksum = InternetChecksum(request.data(), request.size());
  std::memcpy(request.data() + 2, &checksum, 2);
  return request;
}

bool DecodeDatagram(const uint8_t* datagram, size_t length, uint16_t sequence, TReplyStatus& status,
                    std::string& replyData, std::optional<uint16_t> identifier) {
  // 1. Nothing arrived in time.
  if (length == 0) {
    status.ReplyLength = 0;
    status.FromAddress = "0.0.0.0";
    status.IcmpType = 0;
    status.SequenceNumber = sequence;
    status.ReplyTtl = 0;
    status.Status = icTimeout;
    return true;
  }

  // 2. The IP header's own length says where the ICMP message starts.
  const TByteReader reader(datagram, length);
  const TIcmpReplyKind before = status.Status;  // kept when a stray message is passed over
  status.Status = icError;
  const size_t headerLength = (reader.Byte(0) & 0x0F) * 4u;
  if (length < headerLength + 8) throw EIdIcmpException::NotEnoughBytes();
  const uint8_t type = reader.Byte(headerLength);

  // 3 and 4. The kind of message, and where it carries the identifier and sequence number of our
  // request.
  std::optional<uint16_t> found;
  std::optional<uint16_t> foundIdentifier;
  // An error message quotes the datagram it is about behind its 8-byte header; the quote's own IP
  // header length (not the outer one) says where its ICMP part starts.
  auto readQuote = [&] {
    const size_t quoted = headerLength + 8;
    if (!reader.Has(quoted, 1)) return;
    const size_t quotedIcmp = quoted + (reader.Byte(quoted) & 0x0F) * 4u;
    foundIdentifier = SequenceAt(reader, quotedIcmp + 4);
    found = SequenceAt(reader, quotedIcmp + 6);
  };
  bool foreignType = false;
  switch (type) {
    case 0:
    case 8:
      status.Status = icEchoReply;
      replyData = std::string(reader.Clipped(headerLength + 20, length));
      foundIdentifier = SequenceAt(reader, headerLength + 4);
      found = SequenceAt(reader, headerLength + 6);
      break;
    case 3:
    case 11:
      status.Status = type == 3 ? icUnreachable : icTtlExpired;
      readQuote();
      break;
    case 4:   // source quench
    case 5:   // redirect
    case 12:  // parameter problem
      foreignType = true;
      readQuote();
      break;
    default:  // timestamps, address masks, router discovery...: about no datagram of ours
      foreignType = true;
      break;
  }
  if (!AboutThisExchange(found, foundIdentifier, foreignType, before, sequence, identifier, status)) return false;

  // 5. Accepted.
  status.ReplyLength = static_cast<int32_t>(length);
  status.FromAddress = DottedAt(reader, 12);
  status.IcmpType = type;
  status.SequenceNumber = *found;
  status.ReplyTtl = ByteOr0(reader, 8);
  return true;
}

std::array<uint8_t, kRequestSize> BuildEchoRequest6(std::string_view payload, uint16_t identifier,
                                                     uint16_t sequence, uint32_t tick) {
  auto request = BuildEchoRequest(payload, identifier, sequence, tick);
  request[0] = 128;  // ICMPv6 echo request
  // The kernel sums ICMPv6 itself, over a pseudo-header with addresses only it knows.
  request[2] = 0;
  request[3] = 0;
  return request;
}

bool DecodeDatagram6(const uint8_t* datagram, size_t length, uint16_t sequence, TReplyStatus& status,
                     std::string& replyData, std::optional<uint16_t> identifier) {
  constexpr size_t kHeader = 40;
  if (length == 0) {
    DecodeDatagram(datagram, 0, sequence, status, replyData, identifier);
    status.FromAddress = "::";
    return true;
  }
  const TByteReader reader(datagram, length);
  const TIcmpReplyKind before = status.Status;
  status.Status = icError;
  if (length < kHeader + 8) throw EIdIcmpException::NotEnoughBytes();
  const uint8_t type = reader.Byte(kHeader);

  std::optional<uint16_t> found;
  std::optional<uint16_t> foundIdentifier;
  // An error quotes our request behind its 8-byte header and the request's 40-byte IPv6 header.
  auto readQuote = [&] {
    const size_t quotedIcmp = kHeader + 8 + kHeader;
    foundIdentifier = SequenceAt(reader, quotedIcmp + 4);
    found = SequenceAt(reader, quotedIcmp + 6);
  };
  bool foreignType = false;
  switch (type) {
    case 128:
    case 129:
      status.Status = icEchoReply;
      replyData = std::string(reader.Clipped(kHeader + 20, length));
      foundIdentifier = SequenceAt(reader, kHeader + 4);
      found = SequenceAt(reader, kHeader + 6);
      break;
    case 1:
    case 3:
      status.Status = type == 1 ? icUnreachable : icTtlExpired;
      readQuote();
      break;
    case 2:  // packet too big
    case 4:  // parameter problem
      foreignType = true;
      readQuote();
      break;
    default:  // neighbour and router discovery, multicast listeners...: about no datagram of ours
      foreignType = true;
      break;
  }
  if (!AboutThisExchange(found, foundIdentifier, foreignType, before, sequence, identifier, status)) return false;

  char source[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, datagram + 8, source, sizeof source);
  status.ReplyLength = static_cast<int32_t>(length);
  status.FromAddress = source;
  status.IcmpType = type;
  status.SequenceNumber = *found;
  status.ReplyTtl = reader.Byte(7);
  return true;
}

uint16_t NextIdentifier() {
  static std::atomic<uint16_t> next{static_cast<uint16_t>(std::random_device{}())};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace icmp

TIdIcmpClient::TIdIcmpClient() {
  Protocol = IPPROTO_ICMP;
  Sequence = 3489;
  ReceiveTimeout = 5000;
}

void TIdIcmpClient::SendEcho(std::string_view payload, uint16_t sequence) {
  if (sequence != 0) Sequence = sequence;
  const uint16_t sequences[] = {Sequence};
  Exchange(payload, sequences);
  ++Sequence;
}

void TIdIcmpClient::SendEchoes(std::string_view payload, std::span<const uint16_t> sequences) {
  if (sequences.empty()) throw std::invalid_argument("An exchange needs at least one request");
  Exchange(payload, sequences);
}

void TIdIcmpClient::Exchange(std::string_view payload, std::span<const uint16_t> sequences) {
  std::vector<TAttempt> attempts;
  attempts.reserve(sequences.size());
  EnsureOpen();
  const bool v6 = Binding().Family() == AF_INET6;
  if (SocketKind() == TIcmpSocketKind::Raw)
    (v6 ? PassOnlyOwnIdentifier6 : PassOnlyOwnIdentifier)(Binding().Handle(), Identifier);
  const Clock::time_point sent = Clock::now();
  for (const uint16_t sequence : sequences) {
    const auto request = v6 ? icmp::BuildEchoRequest6(payload, Identifier, sequence, TickCount())
                            : icmp::BuildEchoRequest(payload, Identifier, sequence, TickCount());
    std::copy(request.begin(), request.end(), requestBuffer_.begin());
    requestSize_ = static_cast<int>(request.size());
    attempts.push_back({sequence, TickCount()});
    SendBuffer(requestBuffer_.data(), static_cast<size_t>(requestSize_));
  }
  size_t answered = 0;
  replyStatus_ = ReceiveReply(attempts, ReceiveTimeout, sent, answered);
  replyStatus_.RoundTripMs = ElapsedSince(attempts[answered].sentTick);
  CloseBinding();
  if (OnReply) OnReply(*this, replyStatus_);
}

bool TIdIcmpClient::WaitForDatagram(int milliseconds, Clock::time_point sent) {
  if (!WaitLimit) return WaitReadable(milliseconds);
  // In slices, so that a limit that shrinks while this probe waits (a higher hop answered) is
  // seen. A slice is a quarter of the time waited so far (1 to 250 ms): the wait ends at most a
  // quarter later than the limit says, and a long wait costs a few dozen wake-ups, not thousands.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point stop = std::min(end, sent + WaitLimit());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop - now).count();
    // A reply already queued arrived in time, however late this thread comes to look: on a busy
    // machine the look may come after a limit of a millisecond or two (ten times a near hop's
    // round trip on a fast network).
    if (left <= 0) return WaitReadable(0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent).count();
    const int64_t slice = std::clamp<int64_t>(waited / 4, 1, 250);
    if (WaitReadable(static_cast<int>(std::min<int64_t>(left, slice)))) return true;
  }
}

TReplyStatus TIdIcmpClient::ReceiveReply(std::vector<TAttempt>& attempts, int timeoutMs,
                                         Clock::time_point sent, size_t& answered) {
  receiveBuffer_.fill(0);
  TReplyStatus status;
  const uint32_t start = TickCount();
  int remaining = timeoutMs;
  const std::optional<uint16_t> ownIdentifier =
      SocketKind() == TIcmpSocketKind::Raw ? std::optional<uint16_t>(Identifier) : std::nullopt;
  size_t waiting = attempts.size();
  answered = 0;
  const auto decode = Binding().Family() == AF_INET6 ? icmp::DecodeDatagram6 : icmp::DecodeDatagram;
  for (;;) {
    if (!WaitForDatagram(remaining, sent)) {
      decode(receiveBuffer_.data(), 0, attempts.front().sequence, status, replyData_,
                           ownIdentifier);
      return status;
    }
    const size_t length = static_cast<size_t>(ReceiveBuffer(receiveBuffer_.data(), receiveBuffer_.size()));
    // A wake-up that brought no datagram after all (say, an error of our own stack) is no time-out.
    for (size_t k = 0; length > 0 && k < attempts.size(); ++k) {
      if (!attempts[k].waiting) continue;
      try {
        if (decode(receiveBuffer_.data(), length, attempts[k].sequence, status, replyData_,
                                 ownIdentifier)) {
          answered = k;
          return status;
        }
      } catch (const EIdIcmpException&) {
        // The datagram was about this attempt (or about none that can be told): it ends this one.
        attempts[k].waiting = false;
        if (--waiting == 0) throw;
        break;
      }
    }
    remaining = timeoutMs - static_cast<int>(ElapsedSince(start));
    if (remaining <= 0) return status;
  }
}
