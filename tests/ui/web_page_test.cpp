// Message boxes and opening pages, offscreen. Pages go to handlers installed here, never to a
// real browser.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <string>
#include <vector>

#include "qt_app_support.h"
#include "support/qt/control_text.h"
#include "support/qt/message_box.h"
#include "support/qt/web_page.h"

namespace {

using uitest::AnswerNextMessageBox;
using uitest::BrowserStandIn;
using uitest::SeenMessageBox;

// Gives the tests the shared QApplication from TestApp; SetUp calls it before any message box or
// URL handler is used.
QApplication& App() { return TestApp(); }

class WebPageTest : public testing::Test {
protected:
  void SetUp() override {
    App();
    // Routes these four schemes to the Open slot of browser_, so each page a test opens is
    // recorded in browser_.opened in call order.
    for (const char* scheme : {"http", "https", "file", "mailto"})
      QDesktopServices::setUrlHandler(scheme, &browser_, "Open");
  }
  void TearDown() override {
    // Removes the handlers while browser_ still exists, so no handler is left pointing at this
    // fixture's object after it is gone.
    for (const char* scheme : {"http", "https", "file", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    // Clears the connection check so one test's lambda does not carry into the next test.
    SetConnectionTest({});
  }
  BrowserStandIn browser_;
};

TEST_F(WebPageTest, AskYesNoShowsTheQuestionUnderTheTitle) {
  // Each round arms a fresh SeenMessageBox, which records the box's caption, text, icon and
  // buttons and presses the given answer.
  for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
    SeenMessageBox seen;
    AnswerNextMessageBox(answer, seen);
    const bool yes = AskYesNo("Connect?");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(yes, answer == QMessageBox::Yes);
    EXPECT_EQ(seen.caption, "Zentiq TraceRoute");
    EXPECT_EQ(seen.text, "Connect?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
  }
}

TEST_F(WebPageTest, ShowMessageBoxReturnsThePressedButton) {
  SeenMessageBox seen;
  AnswerNextMessageBox(QMessageBox::Ok, seen);
  EXPECT_EQ(ShowMessageBox("Disk full.", QMessageBox::Ok, QMessageBox::Critical), QMessageBox::Ok);
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.text, "Disk full.");
}

// The check reports offline and no answer is armed, yet all three addresses reach the handlers in
// order.
TEST_F(WebPageTest, PagesThatNeedNoConnectionOpenWithoutAsking) {
  SetConnectionTest([] { return false; });
  OpenWebPage("https://zentiq.example/");
  OpenWebPage("mailto:someone@zentiq.example");
  OpenWebPage("http://x/proc/self/status");  // a local file
  ASSERT_EQ(browser_.opened.size(), 3u);
  EXPECT_EQ(browser_.opened[0], "https://zentiq.example/");
  EXPECT_EQ(browser_.opened[1], "mailto:someone@zentiq.example");
  EXPECT_EQ(browser_.opened[2], "http://x/proc/self/status");
}

TEST_F(WebPageTest, ConnectedMachineOpensHttpAtOnce) {
  SetConnectionTest([] { return true; });
  OpenWebPage("http://zentiq.example/");
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_EQ(browser_.opened[0], "http://zentiq.example/");
}

// With "No", nothing opens; with "Yes" on the next call, the same address opens exactly once.
TEST_F(WebPageTest, OfflineMachineAsksFirst) {
  SetConnectionTest([] { return false; });
  SeenMessageBox no;
  AnswerNextMessageBox(QMessageBox::No, no);
  OpenWebPage("http://zentiq.example/");
  EXPECT_TRUE(no.shown);
  EXPECT_EQ(ToText8(no.text), kConnectQuestion);
  EXPECT_EQ(ToText8(no.text), "You don't seem to be connected to the internet. Do you wish to connect now?");
  EXPECT_TRUE(browser_.opened.empty());

  SeenMessageBox yes;
  AnswerNextMessageBox(QMessageBox::Yes, yes);
  OpenWebPage("http://zentiq.example/");
  EXPECT_TRUE(yes.shown);
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_EQ(browser_.opened[0], "http://zentiq.example/");
}

// ShowInBrowser throws EBrowserError naming the address; the fallthrough to ADD_FAILURE catches a
// call that returns instead, and the handlers must stay untouched.
TEST_F(WebPageTest, AnAddressNoBrowserTakesIsAnError) {
  try {
    ShowInBrowser("http://[broken");
    ADD_FAILURE() << "no error";
  } catch (const EBrowserError& error) {
    EXPECT_STREQ(error.what(), "Cannot open http://[broken in a web browser");
  }
  EXPECT_TRUE(browser_.opened.empty());
}

}  // namespace

