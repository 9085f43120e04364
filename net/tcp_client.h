#pragma once
// A TCP client connection: connect with a time limit, write one line, read until the peer closes,
// disconnect. Used by one thread at a time; the whois client is its only user.

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/cancel_signal.h"
#include "net/socket_handle.h"
#include "net/stack.h"

enum class TIdMaxLineAction { maException, maSplit };

// The socket of one connection, from the Connect that creates it until Disconnect.
class TIdIOHandlerSocket {
public:
  TIdSocketHandle Binding;
  // When false the TCP no-delay option is set on the socket.
  bool UseNagle = true;

  bool Connected() const { return Binding.HandleAllocated(); }
  void Close() { Binding.Close(); }
};

// Performs one connect on a socket it is handed and touches nothing else: the constructor takes a
// duplicate of the socket and the peer's address on the calling thread, and the names read back
// after connecting wait in the object until the caller has joined. A pending connect can be
// stopped at any moment: the connect runs non-blocking and its wait also watches a stop signal,
// because closing a socket on Linux does not end a connect() blocked on it in another thread.
class TIdConnectThread {
public:
  explicit TIdConnectThread(const TIdSocketHandle& binding);
  // Stops and joins: no thread outlives its object.
  ~TIdConnectThread();
  TIdConnectThread(const TIdConnectThread&) = delete;
  TIdConnectThread& operator=(const TIdConnectThread&) = delete;

  // Waits up to `milliseconds` for the thread to finish; true when it has.
  bool WaitFor(int milliseconds);
  void Stop();
  void Join();
  // The error kept by the thread; empty after a success or an ignored error. Read after Join().
  const std::string& ErrorMessage() const { return errorMessage_; }
  // After a connect without error: the local and peer names into the handle. Call after Join().
  void CopyNamesTo(TIdSocketHandle& binding) const;

private:
  void Execute();
  void ConnectSocket();

  // Closed with the object, also when a later member cannot be made.
  struct OwnedDescriptor {
    int fd;
    ~OwnedDescriptor();
  };

  // A duplicate: the owner closing its handle never turns this into someone else's descriptor.
  OwnedDescriptor socket_;
  int dupError_;
  sockaddr_in peer_{};
  std::string localIp_, peerIp_;
  int localPort_ = 0, peerPort_ = 0;
  CancelSignal stop_;
  std::mutex lock_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
  std::string errorMessage_;
  std::thread thread_;
};

class TIdTCPConnection {
public:
  // Events get the sending connection as their first parameter.
  using TNotifyEvent = std::function<void(TIdTCPConnection& ASender)>;

  TIdTCPConnection() = default;
  virtual ~TIdTCPConnection();
  TIdTCPConnection(const TIdTCPConnection&) = delete;
  TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

  // Longest wait for the next piece of data, ms; 0 means no limit.
  int ReadTimeout = 0;
  // Largest chunk taken from the socket in one receive.
  int RecvBufferSize = 32768;
  // Kept for completeness; nothing here sends in chunks.
  int SendBufferSize = 32768;
  // Line-reading limits; nothing here reads lines.
  int MaxLineLength = 16384;
  TIdMaxLineAction MaxLineAction = TIdMaxLineAction::maException;
  // When true every received byte has its top bit cleared.
  bool ASCIIFilter = false;
  TNotifyEvent OnConnected;
  TNotifyEvent OnDisconnected;

  // Bytes received and not yet taken by a reader.
  std::string InputBuffer;
  // Set when a receive or send returned 0 bytes and whenever the connection closed its own socket.
  bool ClosedGracefully = false;

  TIdIOHandlerSocket* IOHandler() const { return ioHandler_.get(); }
  bool Connected() const { return ioHandler_ && ioHandler_->Connected(); }

  // Sends the text and CR LF. Raises EIdNotConnected, EIdConnClosedGracefully or EIdSocketError.
  void WriteLine(const std::string& text);
  // Empties `answer`, then appends every chunk as it arrives until the peer closes. A failure
  // leaves the chunks received before it in `answer`.
  void ReadAll(std::string& answer);
  // Waits for and receives one chunk into InputBuffer; a peer close is not an error.
  void ReadChunk();
  // The same with a wait of at most `limit` ms (TIdStack::kNoTimeLimit: none); false, with nothing
  // received, when the limit was spent.
  bool ReadChunkWithin(int limit);
  // Raises nothing: closes the socket, drops the socket handler, fires OnDisconnected.
  virtual void Disconnect();

protected:
  // The waits give the user interface its turn only in slices in which nothing arrived; a server
  // that trickles its answer leaves none, and would freeze the windows for as long as it likes.
  // So a reader that has gone a whole slice without a turn gives one between two pieces.
  class TUserInterfaceTurns {
  public:
    void GiveWhenDue();

  private:
    std::chrono::steady_clock::time_point lastTurn_ = std::chrono::steady_clock::now();
  };

  // Moves InputBuffer to the end of `answer`.
  void TakeInputBuffer(std::string& answer);
  // Closes the socket (not the handler) and records that the connection closed it.
  void CloseSocket();
  void DoOnConnected();
  void DoOnDisconnected();

  // Shared so that a wait keeps its socket alive even if a handler run inside the wait (through the
  // anti-freeze) disconnects this connection.
  std::shared_ptr<TIdIOHandlerSocket> ioHandler_;
  TIdStackUser stackUser_;
};

class TIdTCPClient : public TIdTCPConnection {
public:
  static constexpr int kDefaultConnectTimeout = -1;
  // The limit used on the user-interface thread when no other is given, ms.
  static constexpr int kAntiFreezeConnectLimit = 120000;

  // Server name or dotted IPv4 address; read at the next Connect.
  std::string Host;
  int Port = 0;
  // Local end of the connection; empty and 0 let the system choose.
  std::string BoundIP;
  int BoundPort = 0;

  // `timeout` in ms; -1 and 0 mean a plain blocking connect, or 120000 ms on the user-interface
  // thread while the anti-freeze is active or when a cancel signal is set.
  void Connect(int timeout = kDefaultConnectTimeout);

  // A fired signal ends the connection's waits at once, from any thread: a pending connect fails
  // as timed out, a read as after its time-out (what arrived before is kept). For the next Connect.
  void SetCancelSignal(std::shared_ptr<const CancelSignal> signal) { cancel_ = std::move(signal); }

protected:
  void ConnectWithLimit(TIdSocketHandle& binding, int limit);

private:
  std::shared_ptr<const CancelSignal> cancel_;
};
