#pragma once
// A one-way "stop waiting" signal that every socket wait watches besides its socket, so that an
// owner going away can wake all of its network waits at once instead of sitting out their time-outs.

class CancelSignal {
public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void Fire();
  bool Fired() const;
  // Readable for poll() once fired, for ever after.
  int Fd() const { return fd_; }

private:
  int fd_;
};
