#pragma once
// Opening a web page in the user's browser, asking first when the machine seems offline.

#include <functional>
#include <string>

#include "base/exceptions.h"

class QWidget;

// The browser could not be started for an address.
class EBrowserError : public Exception {
  using Exception::Exception;
};

// "You don't seem to be connected to the internet. Do you wish to connect now?"
extern const char* const kConnectQuestion;

// Shows the address in the desktop's web browser (which reuses its window and raises it);
// throws EBrowserError when no browser takes it.
void ShowInBrowser(const std::string& address);

// ShowInBrowser when the address needs no connection or the machine has one; otherwise asks
// kConnectQuestion and opens the page only on Yes.
void OpenWebPage(const std::string& address, QWidget* parent = nullptr);

// The connection test OpenWebPage uses (IsInternetConnected unless replaced, e.g. by a test that
// cannot take the machine off the network). An empty function restores the default.
void SetConnectionTest(std::function<bool()> test);
