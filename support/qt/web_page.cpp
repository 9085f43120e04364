/*
 * Opens a web page in the desktop browser, turning a refused address into EBrowserError. Before
 * opening, a replaceable connection test, held in one function-local static, decides whether the
 * user must first answer the connect question.
 */
#include "support/qt/web_page.h"

#include <QDesktopServices>
#include <QUrl>

#include "support/qt/control_text.h"
#include "support/qt/message_box.h"
#include "support/web.h"

const char* const kConnectQuestion =
    "You don't seem to be connected to the internet. Do you wish to connect now?";

namespace {

std::function<bool()>& ConnectionTest() {
  // Built on first use; SetConnectionTest and OpenWebPage share this one object.
  static std::function<bool()> test = IsInternetConnected;
  return test;
}

}  // namespace

void SetConnectionTest(std::function<bool()> test) {
  ConnectionTest() = test ? std::move(test) : std::function<bool()>(IsInternetConnected);
}

void ShowInBrowser(const std::string& address) {
  const QUrl url(FromText8(address), QUrl::TolerantMode);
  if (!url.isValid() || !QDesktopServices::openUrl(url))
    throw EBrowserError("Cannot open " + address + " in a web browser");
}

void OpenWebPage(const std::string& address, QWidget* parent) {
  // An address needing no connection never runs the test.
  if (NeedsNoConnection(address) || ConnectionTest()()) {
    ShowInBrowser(address);
  } else if (AskYesNo(kConnectQuestion, parent)) {
    ShowInBrowser(address);
  }
}
