#pragma once
// Failures of the TCP client, with their fixed texts. A closed connection is reported with
// EIdConnClosedGracefully from net/exceptions.h.

#include "net/exceptions.h"

class EIdAlreadyConnected : public EIdException {
public:
  EIdAlreadyConnected() : EIdException("Already connected.") {}
};

class EIdNotConnected : public EIdException {
public:
  EIdNotConnected() : EIdException("Not Connected") {}
};

class EIdConnectTimeout : public EIdException {
public:
  EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

// A connect with a time limit failed; the message is the socket error's ("Socket Error # 10061\r\n...").
class EIdConnectException : public EIdException {
  using EIdException::EIdException;
};

class EIdReadTimeout : public EIdException {
public:
  EIdReadTimeout() : EIdException("Read Timeout") {}
};
