#pragma once
// ICMP echo with a chosen time-to-live: one request out, the one reply that belongs to it back
// (an echo reply from the target, or time-exceeded / unreachable from a router on the way).
// Many clients run at once, in this process and in others; each keeps only messages that carry
// its own identifier and sequence number.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/exceptions.h"
#include "net/raw_client.h"

enum TIcmpReplyKind : uint8_t {
  icEchoReply = 0,    // echo reply (or echo request) received
  icError = 1,        // only while a datagram is being decoded; never the outcome of an exchange
  icTimeout = 2,      // nothing arrived in time
  icUnreachable = 3,  // destination unreachable received
  icTtlExpired = 4,   // time exceeded received
};

// "icEchoReply", "icError"... for reports.
const char* IcmpReplyKindName(TIcmpReplyKind kind);

// The outcome of one exchange.
struct TReplyStatus {
  int32_t ReplyLength = 0;   // bytes of the accepted datagram, IP header included; 0 on time-out
  std::string FromAddress;   // dotted (or IPv6) source; "0.0.0.0" ("::") on time-out; empty when nothing was accepted
  uint8_t IcmpType = 0;      // of the accepted message; 0 on time-out
  uint16_t SequenceNumber = 0;
  uint32_t RoundTripMs = 0;  // from just before sending to the end of the wait
  uint8_t ReplyTtl = 0;      // IP time-to-live of the accepted datagram; 0 on time-out
  TIcmpReplyKind Status = icEchoReply;
};

// A reply that cannot belong to an echo exchange.
class EIdIcmpException : public EIdException {
public:
  using EIdException::EIdException;
  static EIdIcmpException NotEnoughBytes() { return EIdIcmpException("Not enough bytes received"); }
  static EIdIcmpException NonEchoType() { return EIdIcmpException("Non-echo type response received"); }
};

// The byte work of the exchange, free of sockets.
namespace icmp {

constexpr size_t kRequestSize = 52;
constexpr size_t kReceiveBufferSize = 1024;
constexpr size_t kPayloadSize = 32;

// RFC 1071 over `length` bytes read as 16-bit words in memory order (a trailing odd byte is
// padded with zero); the result is stored back in the same order.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// The 52-byte echo request: identifier, sequence and timestamp least significant byte first,
// payload cut to 32 bytes and filled up with 'E'.
std::array<uint8_t, kRequestSize> BuildEchoRequest(std::string_view payload, uint16_t identifier,
                                                    uint16_t sequence, uint32_t tick);

// Decodes one received IP datagram of `length` bytes (0: nothing arrived in time) for the
// exchange with `sequence` and, when given, `identifier` (a raw socket sees every process's
// replies; a datagram socket's kernel has already kept only its own). Updates `status` as the
// decoding table says, and `replyData` for echo datagrams; returns true when the datagram is
// accepted. Raises EIdIcmpException for a datagram that is too short, or of a foreign type
// (redirect, source quench, parameter problem) quoting this exchange's own request; a foreign
// type about anything else is skipped, its kind left as it was. Never reads outside the `length`
// bytes.
bool DecodeDatagram(const uint8_t* datagram, size_t length, uint16_t sequence, TReplyStatus& status,
                    std::string& replyData, std::optional<uint16_t> identifier = std::nullopt);

// The ICMPv6 echo request: as BuildEchoRequest, type 128, checksum left to the kernel.
std::array<uint8_t, kRequestSize> BuildEchoRequest6(std::string_view payload, uint16_t identifier,
                                                     uint16_t sequence, uint32_t tick);

// DecodeDatagram for an IPv6 datagram: a 40-byte IPv6 header (hop limit at 7, source at 8) and an
// ICMPv6 message. Echo request and reply (128, 129) are echo datagrams; unreachable (1) and time
// exceeded (3) quote our request behind their 8-byte header and a 40-byte IPv6 header; packet too
// big (2) and parameter problem (4) are the foreign types; any other type is skipped. On a
// time-out FromAddress is "::".
bool DecodeDatagram6(const uint8_t* datagram, size_t length, uint16_t sequence, TReplyStatus& status,
                     std::string& replyData, std::optional<uint16_t> identifier = std::nullopt);

// A fresh identifier for each client: different from every other client of this process until
// 65536 have been made, and starting at a random point so that other processes are unlikely to
// use the same ones at the same time.
uint16_t NextIdentifier();

}  // namespace icmp

class TIdIcmpClient;
using TOnReplyEvent = std::function<void(TIdIcmpClient& ASender, const TReplyStatus& AReplyStatus)>;

class TIdIcmpClient : public TIdRawClient {
public:
  // Protocol 1 (ICMP), Sequence 3489, ReceiveTimeout 5000.
  TIdIcmpClient();

  // One complete exchange: sends the request (sequence 0 keeps Sequence), waits up to
  // ReceiveTimeout for its reply, closes the socket, delivers OnReply and steps Sequence. Raises
  // EIdIcmpException for a malformed or foreign-type reply and lets socket failures pass; then
  // ReplyStatus keeps its previous value and the socket stays open.
  void SendEcho(std::string_view payload, uint16_t sequence = 0);
  // Several attempts at once, as traceroute sends a hop's probes: one request for each of
  // `sequences` (at least one, all different), sent back to back on one socket. The exchange ends
  // with the first reply to any of them (RoundTripMs counted from that request's send), or as a
  // time-out once ReceiveTimeout, or WaitLimit counted from the first send, has passed: every
  // attempt shares that one wait. A malformed or foreign-type reply ends only the attempt it is
  // about; EIdIcmpException once it has ended every attempt. Sequence is left as it was; else as
  // SendEcho.
  void SendEchoes(std::string_view payload, std::span<const uint16_t> sequences);

  const TReplyStatus& ReplyStatus() const { return replyStatus_; }
  // Echoed payload of the last echo datagram decoded, accepted or not.
  const std::string& ReplyData() const { return replyData_; }
  int RequestSize() const { return requestSize_; }

  uint16_t Sequence = 3489;  // of the next request
  // When set, asked again and again while the reply is awaited: how long after the send the
  // wait may last at most (it may shrink meanwhile). A wait it ends is a time-out, unless a reply
  // is already queued by then.
  std::function<std::chrono::microseconds()> WaitLimit;
  // Of every request; on a datagram socket the kernel puts its own in instead.
  const uint16_t Identifier = icmp::NextIdentifier();
  TOnReplyEvent OnReply;     // after each completed exchange, when assigned

private:
  using Clock = std::chrono::steady_clock;

  // One request of an exchange.
  struct TAttempt {
    uint16_t sequence = 0;
    uint32_t sentTick = 0;
    bool waiting = true;  // neither answered nor ended by a malformed or foreign-type reply
  };

  // Sends one request per sequence number, waits, and keeps the outcome in ReplyStatus.
  void Exchange(std::string_view payload, std::span<const uint16_t> sequences);
  // The reply to any of `attempts`, or the time-out; `answered` is the attempt it answers (the
  // first one on a time-out).
  TReplyStatus ReceiveReply(std::vector<TAttempt>& attempts, int timeoutMs, Clock::time_point sent,
                            size_t& answered);
  // True when a datagram can be read within `milliseconds`; false when that time, or the wait
  // limit counted from `sent`, ran out first and nothing is queued.
  bool WaitForDatagram(int milliseconds, Clock::time_point sent);

  std::array<uint8_t, icmp::kReceiveBufferSize> receiveBuffer_{};
  std::array<uint8_t, icmp::kReceiveBufferSize> requestBuffer_{};
  int requestSize_ = 0;
  TReplyStatus replyStatus_;
  std::string replyData_;
};
