#pragma once
// The anti-freeze of the network layer, its idle points filled with Qt's event processing: while a
// blocking whois query waits on the GUI thread, the windows repaint and their handlers run.

#include "net/anti_freeze.h"

class TQtAntiFreeze : public TIdAntiFreeze {
public:
  // Becomes the active instance and makes the calling thread (the GUI thread) the one whose waits
  // process Qt events.
  TQtAntiFreeze();
};
