/*
 * Connects a TCP client socket, either directly or on a helper thread with a time limit, and reads
 * and writes lines of bytes on the connection. TIdTCPClient::Connect resolves Host to an IPv4
 * address, allocates and binds the binding, then either connects it itself or hands a duplicate
 * descriptor to a TIdConnectThread and waits for it in short steps, running the anti-freeze hook
 * between them. The thread publishes its outcome through finished_ and errorMessage_ under lock_;
 * only after joining it does the owner copy the names it read back onto the binding.
 * TIdTCPConnection reads chunks into InputBuffer and sends CRLF-terminated lines, closing the
 * socket on errors that end the connection.
 */
#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "net/anti_freeze.h"
#include "net/socket_errors.h"
#include "net/tcp_exceptions.h"

namespace {

// The step of the connect wait, ms.
constexpr int kConnectStep = 125;

}  // namespace

// --- TIdConnectThread -------------------------------------------------------------------------

TIdConnectThread::OwnedDescriptor::~OwnedDescriptor() {
  if (fd >= 0) close(fd);
}

// The thread owns a duplicate of the binding's descriptor; dupError_ keeps why there is none: the
// errno of a failed duplication, or EBADF when the binding had no socket. The peer is taken from
// PeerIP/PeerPort as IPv4.
TIdConnectThread::TIdConnectThread(const TIdSocketHandle& binding)
    : socket_{binding.HandleAllocated() ? fcntl(binding.Handle(), F_DUPFD_CLOEXEC, 0) : -1},
      dupError_(binding.HandleAllocated() && socket_.fd < 0 ? errno : EBADF) {
  peer_.sin_family = AF_INET;
  peer_.sin_port = htons(static_cast<uint16_t>(binding.PeerPort));
  peer_.sin_addr = TIdStack::StringToAddress(binding.PeerIP);
  // Started last, so every member Execute reads is already set.
  thread_ = std::thread([this] { Execute(); });
}

// Firing the stop first makes a pending AwaitConnectOutcome return, so the join does not wait for
// the connect's own outcome.
TIdConnectThread::~TIdConnectThread() {
  Stop();
  Join();
}

bool TIdConnectThread::WaitFor(int milliseconds) {
  std::unique_lock guard(lock_);
  // A negative wait is clamped to 0; the predicate makes spurious wake-ups and an already finished
  // thread return correctly.
  return finishedChanged_.wait_for(guard, std::chrono::milliseconds(std::max(0, milliseconds)),
                                   [this] { return finished_; });
}

void TIdConnectThread::Stop() { stop_.Fire(); }

void TIdConnectThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TIdConnectThread::Execute() {
  std::string message;
  try {
    ConnectSocket();
  } catch (const EIdSocketError& e) {
    // The numbers a connect gets when its socket is closed under it: the owner has given up.
    if (e.LastError() != kErrBadFile && e.LastError() != kErrNotSocket) message = e.Message();
  } catch (const std::exception& e) {
    // Every exception is caught here, since one leaving the thread function would end the process;
    // an empty message means success or a stop.
    message = e.what();
  } catch (...) {
    message = "Unknown error in the connect thread.";
  }
  // Message and flag are set together under the lock, so a WaitFor that sees finished_ also sees
  // the message.
  std::lock_guard guard(lock_);
  errorMessage_ = message;
  finished_ = true;
  finishedChanged_.notify_all();
}

void TIdConnectThread::ConnectSocket() {
  const int fd = socket_.fd;
  // No duplicate: the socket was gone before the connect began (EBADF), or none could be made.
  if (fd < 0) TIdStack::RaiseSocketError(dupError_);
  const int flags = fcntl(fd, F_GETFL);
  // Non-blocking, so the outcome can be awaited together with the stop signal instead of inside
  // connect().
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int err = connect(fd, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_) == 0 ? 0 : errno;
  if (err == EINPROGRESS || err == EINTR) {
    const std::optional<int> outcome = AwaitConnectOutcome(fd, stop_.Fd());
    // Stopped: the owner reports the time-out and closes the socket.
    if (!outcome) return;
    err = *outcome;
  }
  // File status flags belong to the open file shared with the binding's descriptor, so this
  // restores blocking mode on the binding's socket too.
  fcntl(fd, F_SETFL, flags);
  if (err != 0) TIdStack::RaiseSocketError(err);

  sockaddr_in name{};
  socklen_t size = sizeof name;
  // When this fails localIp_ stays empty, and CopyNamesTo then leaves the binding's IP and Port as
  // bound.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&name), &size) == 0) {
    localIp_ = TIdStack::AddressToString(name.sin_addr);
    localPort_ = ntohs(name.sin_port);
  }
  size = sizeof name;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&name), &size) != 0) TIdStack::RaiseSocketError(errno);
  peerIp_ = TIdStack::AddressToString(name.sin_addr);
  peerPort_ = ntohs(name.sin_port);
}

void TIdConnectThread::CopyNamesTo(TIdSocketHandle& binding) const {
  if (!localIp_.empty()) {
    binding.IP = localIp_;
    binding.Port = localPort_;
  }
  binding.PeerIP = peerIp_;
  binding.PeerPort = peerPort_;
}

// --- TIdTCPConnection -------------------------------------------------------------------------

TIdTCPConnection::~TIdTCPConnection() {
  // No events from a connection being destroyed: its owner may be going away too.
  if (ioHandler_) ioHandler_->Close();
}

void TIdTCPConnection::CloseSocket() {
  if (ioHandler_) ioHandler_->Close();
  // Set even without a handler, so the connection always reads as closed by its own side
  // afterwards.
  ClosedGracefully = true;
}

void TIdTCPConnection::DoOnConnected() {
  if (OnConnected) OnConnected(*this);
}

void TIdTCPConnection::DoOnDisconnected() {
  if (OnDisconnected) OnDisconnected(*this);
}

void TIdTCPConnection::WriteLine(const std::string& text) {
  if (!ioHandler_) throw EIdNotConnected();
  if (!ioHandler_->Connected()) throw EIdConnClosedGracefully();
  const std::string bytes = text + "\r\n";
  size_t sent = 0;
  // send() may take only part of the line; the loop resends the rest, and EINTR retries the same
  // bytes.
  while (sent < bytes.size()) {
    ssize_t count = ioHandler_->Binding.Send(bytes.data() + sent, bytes.size() - sent);
    if (count == 0) {
      CloseSocket();
      throw EIdConnClosedGracefully();
    }
    if (count < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      const int number = SocketErrorFromErrno(err);
      // These numbers mean the connection is over, so the socket is closed before the error is
      // raised.
      if (number == kErrShutdown || number == kErrConnAborted || number == kErrConnReset) CloseSocket();
      TIdStack::RaiseSocketError(err);
    }
    sent += static_cast<size_t>(count);
  }
}

void TIdTCPConnection::ReadAll(std::string& answer) {
  answer.clear();
  TUserInterfaceTurns turns;
  // Each pass appends what ReadChunk read; when ReadTimeout expires EIdReadTimeout is raised and
  // the text read so far stays in answer.
  while (Connected()) {
    ReadChunk();
    TakeInputBuffer(answer);
    turns.GiveWhenDue();
  }
}

void TIdTCPConnection::TUserInterfaceTurns::GiveWhenDue() {
  if (!TIdAntiFreeze::ShouldUse()) return;
  const auto now = std::chrono::steady_clock::now();
  // The hook runs at most once per IdleSlice, however many chunks arrive in between.
  if (now - lastTurn_ < std::chrono::milliseconds(TIdAntiFreeze::IdleSlice())) return;
  TIdAntiFreeze::DoProcess();
  lastTurn_ = std::chrono::steady_clock::now();
}

void TIdTCPConnection::TakeInputBuffer(std::string& answer) {
  // Growing fourfold instead of twofold halves what is copied and faulted in again on the way to
  // a large answer; capacity never written costs no memory.
  if (answer.size() + InputBuffer.size() > answer.capacity())
    answer.reserve(std::max(answer.size() + InputBuffer.size(), answer.capacity() * 4));
  answer += InputBuffer;
  InputBuffer.clear();
}

void TIdTCPConnection::ReadChunk() {
  // A ReadTimeout of 0 means waiting without limit.
  if (!ReadChunkWithin(ReadTimeout == 0 ? TIdStack::kNoTimeLimit : ReadTimeout)) throw EIdReadTimeout();
}

bool TIdTCPConnection::ReadChunkWithin(int limit) {
  // The local copy keeps the handler alive if a handler run during the wait resets ioHandler_.
  std::shared_ptr<TIdIOHandlerSocket> handler = ioHandler_;
  if (!handler) return true;
  TIdSocketHandle& binding = handler->Binding;
  // A RecvBufferSize below 1 still reads one byte at a time.
  const size_t chunk = static_cast<size_t>(std::max(1, RecvBufferSize));
  while (handler->Connected()) {
    try {
      if (!binding.Readable(limit)) return false;
    } catch (const EIdConnClosedGracefully&) {
      return true;  // closed under the wait by a handler the anti-freeze ran: nothing more to read
    }

    const size_t start = InputBuffer.size();
    InputBuffer.resize(start + chunk);
    ssize_t received;
    do {
      received = binding.Recv(InputBuffer.data() + start, chunk);
    } while (received < 0 && errno == EINTR);
    const int err = errno;
    // errno is saved before this resize; the buffer then shrinks back to what was actually
    // received, 0 on end of stream or error.
    InputBuffer.resize(start + static_cast<size_t>(std::max<ssize_t>(received, 0)));

    if (received == 0) {
      CloseSocket();
      DoOnDisconnected();
      continue;
    }
    // Shutdown or abort with bytes still in InputBuffer, from this or earlier reads, counts as a
    // disconnect so those bytes are delivered; with nothing buffered the error is raised.
    if (received < 0) {
      const int number = SocketErrorFromErrno(err);
      if (number != kErrShutdown && number != kErrConnAborted) TIdStack::RaiseSocketError(err);
      CloseSocket();
      if (InputBuffer.empty()) TIdStack::RaiseSocketError(err);
      DoOnDisconnected();
      continue;
    }
    if (ASCIIFilter)
      for (size_t i = start; i < InputBuffer.size(); ++i) InputBuffer[i] = static_cast<char>(InputBuffer[i] & 0x7F);
    return true;
  }
  return true;
}

void TIdTCPConnection::Disconnect() {
  if (ioHandler_ && ioHandler_->Connected()) CloseSocket();
  ioHandler_.reset();
  // Fired even when nothing was connected.
  DoOnDisconnected();
}

// --- TIdTCPClient -----------------------------------------------------------------------------

void TIdTCPClient::Connect(int timeout) {
  if (ioHandler_ && ioHandler_->Connected()) throw EIdAlreadyConnected();
  if (!ioHandler_) ioHandler_ = std::make_shared<TIdIOHandlerSocket>();
  std::shared_ptr<TIdIOHandlerSocket> handler = ioHandler_;
  TIdSocketHandle& binding = handler->Binding;
  try {
    InputBuffer.clear();
    ClosedGracefully = false;
    // Connections are IPv4 only: a name with only an IPv6 address is not found.
    const std::string address = TIdStack::ResolveHost(Host, TAddressFamily::IPv4);

    binding.Allocate(SOCK_STREAM, IPPROTO_TCP);
    binding.SetCancelSignal(cancel_);
    binding.IP = BoundIP;
    binding.Port = BoundPort;
    binding.Bind();
    if (!handler->UseNagle) binding.SetOption(IPPROTO_TCP, TCP_NODELAY, 1);

    binding.PeerIP = address;
    binding.PeerPort = Port;
    // -1 and 0 give no limit of their own; with the anti-freeze or a cancel signal the connect
    // still runs on the thread, so the wait can be interrupted.
    if (timeout != -1 && timeout != 0) {
      ConnectWithLimit(binding, timeout);
    } else if (TIdAntiFreeze::ShouldUse() || cancel_) {
      ConnectWithLimit(binding, kAntiFreezeConnectLimit);
    } else {
      binding.Connect();
    }
    DoOnConnected();
  } catch (...) {
    // The connection closes its own socket: recorded as for every other close of its own.
    handler->Close();
    ClosedGracefully = true;
    throw;
  }
}

void TIdTCPClient::ConnectWithLimit(TIdSocketHandle& binding, int limit) {
  const int step = TIdAntiFreeze::ShouldUse() ? std::min(TIdAntiFreeze::IdleSlice(), kConnectStep) : kConnectStep;
  std::optional<TIdConnectThread> started;
  try {
    // Constructed inside the try, so a failed thread or signal creation becomes an EIdSocketError
    // with its error code.
    started.emplace(binding);
  } catch (const std::system_error& e) {
    // Out of descriptors (its stop signal) or threads: a socket error like any other of the connect.
    TIdStack::RaiseSocketError(e.code().value());
  }
  TIdConnectThread& thread = *started;
  bool finished = false;
  int remaining = limit;
  // Example: limit 300 and step 125 wait 125, 125 and then 50 ms; a fired cancel signal ends the
  // loop early.
  while (!finished && remaining > 0 && !(cancel_ && cancel_->Fired())) {
    const int wait = std::min(step, remaining);
    finished = thread.WaitFor(wait);
    remaining -= wait;
    if (!finished) TIdAntiFreeze::DoProcess();
  }
  // One last zero-length check catches a connect that finished at the deadline or on cancellation.
  if (!finished) finished = thread.WaitFor(0);
  if (!finished) {
    thread.Stop();
    thread.Join();
    throw EIdConnectTimeout();
  }
  thread.Join();
  if (!thread.ErrorMessage().empty()) throw EIdConnectException(thread.ErrorMessage());
  // A handler run by the anti-freeze may have closed the socket while the connect was pending.
  if (!binding.HandleAllocated()) throw EIdConnClosedGracefully();
  // Read only after the join, so the thread's name fields need no lock.
  thread.CopyNamesTo(binding);
}
