// The whois window, offscreen, against the real test whois server on loopback. The registry
// servers of the list are replaced by loopback addresses, and the client's port by the server's.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "net/whois.h"
#include "qt_app_support.h"
#include "support/command_line.h"
#include "tests/temp_folder.h"
#include "tests/tools/whois_answers.h"
#include "tests/tools/whois_server_process.h"
#include "ui/answer_view.h"
#include "ui/error_report.h"
#include "ui/whois_window.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

using whois_answers::AnswerText;
using whois_answers::PartialAnswer;

namespace {

// The memo's lines as shown, joined by LF.
QString ShownText(const TAnswerView* memo) {
  QStringList lines;
  for (int line = 0; line < memo->LineCount(); ++line) lines << memo->LineText(line);
  return lines.join(QLatin1Char('\n'));
}

// Counts the paint events of one widget and remembers the memo text each time the memo paints.
class PaintRecorder : public QObject {
public:
  PaintRecorder(QWidget* watched, TAnswerView* memo = nullptr) : memo_(memo) { watched->installEventFilter(this); }
  int paints = 0;
  std::vector<QString> memoTexts;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      if (memo_) memoTexts.push_back(ShownText(memo_));
    }
    return false;
  }

private:
  TAnswerView* memo_;
};

// Sees the key events that reach the window itself after its controls let them pass.
class KeyRecorder : public QObject {
public:
  explicit KeyRecorder(QWidget* watched) { watched->installEventFilter(this); }
  std::vector<int> keys;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
};

// The memo's text for a header and an answer, as shown: one line per line of the answer.
QString Shown(const std::string& header, const std::string& answerWithLf) {
  std::string text = header + "\n" + answerWithLf;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return QString::fromStdString(text);
}

class WhoisWindowTest : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    SetCommandLineArgs({"zentiq-traceroute"});
    form_ = std::make_unique<TFormWhoIs>();
    editURL_ = form_->findChild<QLineEdit*>("EditURL");
    memo_ = form_->findChild<TAnswerView*>("Memo");
    servers_ = form_->findChild<QComboBox*>("ComboBox1");
    tryAgain_ = form_->findChild<QPushButton*>("ButtonTryAgain");
    ASSERT_TRUE(editURL_ && memo_ && servers_ && tryAgain_);
  }
  void TearDown() override {
    form_.reset();
    SetCommandLineArgs({"zentiq-traceroute"});
  }

  // The selected registry entry names the loopback server instead.
  void UseServer(int port, const char* host = "127.0.0.1") {
    servers_->setItemText(servers_->currentIndex(), host);
    form_->WhoIs().Port = port;
  }
  void ShowForm() {
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  QString Caption() const { return form_->windowTitle(); }
  QString MemoText() const { return ShownText(memo_); }

  std::unique_ptr<TFormWhoIs> form_;
  QLineEdit* editURL_ = nullptr;
  TAnswerView* memo_ = nullptr;
  QComboBox* servers_ = nullptr;
  QPushButton* tryAgain_ = nullptr;
};

TEST(WhoisMemoText, HeaderThenCrBeforeEveryLfAndAPlaceholderForNothing) {
  struct Case {
    std::string answer, shown;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\r\nb\r\r\n"},  // the rule does not look at what precedes the LF
      {"\n\n", "\r\n\r\n"},
      {"lone\rcr", "lone\rcr"},
      {"no line end", "no line end"},
      {"Z\xFCrich\n", "Z\xFCrich\r\n"},
      {"", "No information available!"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhoisMemoText("h\xF6st", c.answer), "WhoIs lookup for h\xF6st:\r\n" + c.shown) << c.answer;
}

// The view's lines: LF ends a line and takes the CRs before it along; a trailing line end opens
// no line. Each line reads as UTF-8 when it is, else as Windows-1252; its bytes stay as they came.
TEST(AnswerView, LinesOfEveryKindOfLineEndAndEncoding) {
  TestApp();
  struct Case {
    std::string text;
    std::vector<std::string> bytes;
    QStringList shown;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"a\r\r\nb\r\r\n", {"a", "b"}, {"a", "b"}},
      {"a\nb", {"a", "b"}, {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}, {"a", "", "b"}},
      {"a\rb\n\r", {"a\rb"}, {"a\rb"}},
      {"\n", {""}, {""}},
      {"", {}, {}},
      {"Z\xFCrich\r\nZ\xC3\xBCrich", {"Z\xFCrich", "Z\xC3\xBCrich"}, {"Z\u00FCrich", "Z\u00FCrich"}},
  };
  TAnswerView view;
  for (const Case& c : cases) {
    view.SetText8(c.text);
    EXPECT_EQ(view.Text8(), c.text);
    std::vector<std::string> bytes;
    QStringList shown;
    for (int line = 0; line < view.LineCount(); ++line) {
      bytes.emplace_back(view.LineBytes(line));
      shown << view.LineText(line);
    }
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(shown, c.shown) << c.text;
  }
}

// A line of megabytes is shown from its first bytes only, cut between characters, yet copying
// takes it whole.
TEST(AnswerView, AVeryLongLineIsShownAndCopiedWhole) {
  TestApp();
  std::string umlauts;
  for (int i = 0; i < 600000; ++i) umlauts += "\xC3\xBC";  // 1.2 MB of UTF-8 "ü", no line end
  TAnswerView view;
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // After the "x", the cut at 4096 bytes would split a character.
  view.SetText8("first\nx" + umlauts);
  view.viewport()->repaint();
  ASSERT_EQ(view.LineCount(), 2);
  // Scrolled to the thousandth "ü", a drag over ten of them selects those ten: the shown part reads
  // as UTF-8 (cut inside a character it would read as Windows-1252, two characters for each "ü").
  const QFontMetrics metrics = view.fontMetrics();
  const QString shown = "x" + QString(2047, QChar(0xFC));
  view.horizontalScrollBar()->setValue(metrics.horizontalAdvance(shown.left(1001)) - 50);
  const auto at = [&](int column) {
    constexpr int kTextMargin = 4;
    return QPoint(kTextMargin + metrics.horizontalAdvance(shown.left(column)) - view.horizontalScrollBar()->value(),
                  kTextMargin + metrics.lineSpacing() * 3 / 2);
  };
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(1001));
  QTest::mouseMove(view.viewport(), at(1011));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(1011));
  EXPECT_EQ(view.SelectedText(), QString(10, QChar(0xFC)));
  view.SelectAll();
  const QString copied = view.SelectedText();
  EXPECT_EQ(copied.size(), 7 + 600000);
  EXPECT_TRUE(copied.endsWith(QString(3, QChar(0xFC))));
}

TEST_F(WhoisWindowTest, DesignedLayoutAndStartState) {
  EXPECT_EQ(form_->size(), QSize(495, 311));
  EXPECT_EQ(form_->minimumSize(), QSize(478, 173));
  EXPECT_EQ(form_->pos(), QPoint(311, 322));
  EXPECT_TRUE(form_->isWindow());
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(Caption().isEmpty());
  EXPECT_FALSE(form_->windowIcon().isNull());
  ASSERT_EQ(servers_->count(), 4);
  EXPECT_EQ(servers_->itemText(0), "whois.apnic.net");
  EXPECT_EQ(servers_->itemText(1), "whois.ripe.net");
  EXPECT_EQ(servers_->itemText(2), "whois.arin.net");
  EXPECT_EQ(servers_->itemText(3), "Automatic");
  EXPECT_EQ(servers_->currentIndex(), 2);
  EXPECT_FALSE(servers_->isEditable());
  EXPECT_EQ(form_->WhoIs().ReadTimeout, 5000);
  EXPECT_EQ(form_->WhoIs().Port, 43);

  // Tab order: address box, memo, server list, "Try again", "Save As...".
  const char* order[] = {"EditURL", "Memo", "ComboBox1", "ButtonTryAgain", "ButtonSaveAs", "EditURL"};
  QWidget* at = editURL_;
  for (int i = 1; i < 6; ++i) {
    do at = at->nextInFocusChain();
    while (at->focusPolicy() == Qt::NoFocus || !at->isWidgetType() || at->objectName().isEmpty());
    EXPECT_EQ(at->objectName().toStdString(), order[i]);
  }
}

TEST_F(WhoisWindowTest, NothingClippedAtTheDesignedSizeAndStillUsableAtTheMinimum) {
  ShowForm();
  for (const QSize size : {QSize(495, 311), form_->minimumSize()}) {
    form_->resize(size);
    QApplication::processEvents();
    for (const char* name : {"Label3", "EditURL", "Memo", "Label1", "ComboBox1", "ButtonTryAgain", "Label2",
                             "ButtonSaveAs"}) {
      auto* control = form_->findChild<QWidget*>(name);
      EXPECT_TRUE(form_->rect().contains(control->geometry())) << name << " at " << size.width();
    }
    // Captions fit: labels whole, buttons with a little room on each side.
    for (const char* name : {"Label3", "Label1", "Label2"}) {
      auto* label = form_->findChild<QLabel*>(name);
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name << " at " << size.width();
    }
    for (const char* name : {"ButtonTryAgain", "ButtonSaveAs"}) {
      auto* button = form_->findChild<QPushButton*>(name);
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 12, button->width()) << name;
    }
  }
  // The anchors: the memo takes what the window gains, the bottom row stays at the bottom.
  form_->resize(700, 500);
  QApplication::processEvents();
  EXPECT_GT(memo_->height(), 400);
  EXPECT_GT(memo_->width(), 680);
  EXPECT_GT(tryAgain_->geometry().bottom(), 480);
}

TEST_F(WhoisWindowTest, LookupShowsCaptionWaitLineThenHeaderAndAnswer) {
  WhoisServerProcess server({"--mode", "lf"});
  UseServer(server.Port());
  ShowForm();
  PaintRecorder painted(memo_->viewport(), memo_);
  editURL_->setText("typed by the user");

  form_->LookupAddress("198.18.0.1", "198.18.0.1");

  EXPECT_EQ(Caption(), "WhoIs for 198.18.0.1");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.1:", AnswerText("198.18.0.1", "\n")));
  // The wait line reached the screen before the query ran.
  ASSERT_FALSE(painted.memoTexts.empty());
  EXPECT_EQ(painted.memoTexts.front(), "Looking up \"198.18.0.1\", please wait...");
  // A hop lookup leaves the address box alone.
  EXPECT_EQ(editURL_->text(), "typed by the user");
}

TEST_F(WhoisWindowTest, AutomaticFollowsTheReferralAndNamesTheServerThatAnswered) {
  WhoisServerProcess registry({"--mode", "lf"});
  const std::string registryName = "127.0.0.1:" + std::to_string(registry.Port());
  WhoisServerProcess iana({"--mode", "refer", "--refer", registryName});
  const std::string ianaName = "127.0.0.1:" + std::to_string(iana.Port());
  form_->SetAutomaticStart({"127.0.0.1", iana.Port()});
  form_->SelectServer("Automatic");
  ShowForm();

  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.1:", "% Answered by " + registryName + " (referred by " +
                                                                  ianaName + ")\n\n" + AnswerText("198.18.0.1", "\n")));
  EXPECT_EQ(form_->ServerName(), "Automatic");

  // A registry that never answers: the referral is shown, then why it stopped there.
  WhoisServerProcess silent({"--mode", "silent"});
  const std::string silentName = "127.0.0.1:" + std::to_string(silent.Port());
  WhoisServerProcess referring({"--mode", "refer", "--refer", silentName});
  const std::string referringName = "127.0.0.1:" + std::to_string(referring.Port());
  form_->SetAutomaticStart({"127.0.0.1", referring.Port()});
  form_->WhoIs().ReadTimeout = 300;
  form_->LookupAddress("198.18.0.2", "198.18.0.2");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.2:",
                              "% Answered by " + referringName + "\n\n" +
                                  whois_answers::ReferralAnswer("198.18.0.2", silentName) + "\n% Whois referral from " +
                                  referringName + " to " + silentName + " failed: Read Timeout\n"));

  // The specified entries still ask just their own server.
  form_->SelectServer("whois.arin.net");
  UseServer(registry.Port());
  form_->LookupAddress("198.18.0.3", "198.18.0.3");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.3:", AnswerText("198.18.0.3", "\n")));
}

TEST_F(WhoisWindowTest, CrLfAnswersShowOneLinePerLineAndSaveAsCrLf) {
  for (const char* mode : {"lf", "crlf"}) {
    WhoisServerProcess server({"--mode", mode});
    UseServer(server.Port());
    form_->LookupAddress("198.18.0.5", "hop five");
    EXPECT_EQ(MemoText(), Shown("WhoIs lookup for hop five:", AnswerText("198.18.0.5", "\n"))) << mode;
    EXPECT_FALSE(MemoText().contains('\r')) << mode;
  }
}

TEST_F(WhoisWindowTest, EmptyAnswerAndRefusedConnectShowNoInformation) {
  WhoisServerProcess closing({"--mode", "close"});
  test::RefusingPort refusing;
  for (int port : {closing.Port(), refusing.Port()}) {
    UseServer(port);
    form_->LookupAddress("198.18.0.1", "198.18.0.1");
    EXPECT_EQ(MemoText(), "WhoIs lookup for 198.18.0.1:\nNo information available!") << port;
    EXPECT_EQ(Caption(), "WhoIs for 198.18.0.1");
  }
}

TEST_F(WhoisWindowTest, SilentServerEndsAfterTheReadTimeLimitWithThePartReceived) {
  WhoisServerProcess server({"--mode", "silent", "--hold-ms", "20000"});
  UseServer(server.Port());
  QElapsedTimer clock;
  clock.start();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  // The client's limit of 5000 ms ended it, not the server, which would have held on for 20 s.
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.1:", PartialAnswer("198.18.0.1")));
}

TEST_F(WhoisWindowTest, TryAgainReducesTheTypedAddressAndQueriesTheSelectedServer) {
  WhoisServerProcess first({"--mode", "lf"});
  // The second registry: another loopback address, same port, answering with the query itself.
  WhoisServerProcess second({"--mode", "echo", "--bind", "127.0.0.2", "--port", std::to_string(first.Port())});
  servers_->setItemText(2, "127.0.0.1");
  servers_->setItemText(1, "127.0.0.2");
  form_->WhoIs().Port = first.Port();

  editURL_->setText("  198.18.0.9  ");
  tryAgain_->click();
  EXPECT_EQ(editURL_->text(), "http://198.18.0.9/");
  EXPECT_EQ(Caption(), "WhoIs for 198.18.0.9");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.9:", AnswerText("198.18.0.9", "\n")));

  // After a hop lookup, "Try again" asks for what the address box holds, now at the other server.
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  servers_->setCurrentIndex(1);
  tryAgain_->click();
  EXPECT_EQ(MemoText(), "WhoIs lookup for 198.18.0.9:\n198.18.0.9");
}

TEST_F(WhoisWindowTest, HostNamesAreLookedUpByAddressAndAnEmptyBoxMeansLocalHost) {
  WhoisServerProcess server({"--mode", "echo"});
  UseServer(server.Port());
  struct Case {
    const char* typed;
    const char* shown;
    const char* name;
    const char* asked;  // what the server is asked: the address
  } cases[] = {{"localhost", "http://localhost/", "localhost", "127.0.0.1"},
               {"", "http://LocalHost/", "LocalHost", "127.0.0.1"},
               {"http://user@127.0.0.1:8080/path/page.html?x=1", nullptr, "127.0.0.1", "127.0.0.1"},
               // An IPv6 address is asked as its shortest form.
               {"2001:DB8:0::1", "http://[2001:DB8:0::1]/", "2001:DB8:0::1", "2001:db8::1"},
               {"http://[2001:2::a]:8080/", "http://[2001:2::a]:8080/", "2001:2::a", "2001:2::a"}};
  for (const Case& c : cases) {
    editURL_->setText(c.typed);
    tryAgain_->click();
    if (c.shown) {
      EXPECT_EQ(editURL_->text(), c.shown);
    }
    EXPECT_EQ(Caption(), QString("WhoIs for ") + c.name);
    EXPECT_EQ(MemoText(), QString("WhoIs lookup for %1:\n%2").arg(c.name, c.asked)) << c.typed;
  }
}

TEST_F(WhoisWindowTest, EnterInTheAddressBoxOrTheServerListLooksUpAndPassesTheKeyOn) {
  WhoisServerProcess server({"--mode", "echo"});
  UseServer(server.Port());
  ShowForm();
  KeyRecorder reachedWindow(form_.get());
  editURL_->setText("198.18.0.3");
  QTest::keyClick(editURL_, Qt::Key_Return);
  EXPECT_EQ(MemoText(), "WhoIs lookup for 198.18.0.3:\n198.18.0.3");

  editURL_->setText("198.18.0.4");
  QTest::keyClick(servers_, Qt::Key_Enter);
  EXPECT_EQ(MemoText(), "WhoIs lookup for 198.18.0.4:\n198.18.0.4");
  EXPECT_EQ(reachedWindow.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Enter}));
}

TEST_F(WhoisWindowTest, UnresolvableTypedHostGivesTheInformationBox) {
  WhoisServerProcess server({"--mode", "echo"});
  UseServer(server.Port());
  form_->LookupAddress("198.18.0.1", "earlier");
  QString boxTitle, boxText;
  OnNextModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_TRUE(box);
    boxTitle = box->windowTitle();
    boxText = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->button(QMessageBox::Ok)->click();
  });
  // The system resolver refuses an empty label itself: no query leaves the machine.
  editURL_->setText("no..such.host");
  tryAgain_->click();
  EXPECT_EQ(boxTitle, "Information");
  EXPECT_EQ(boxText, "The hostname you have entered could not be found.");
  EXPECT_EQ(editURL_->text(), "http://no..such.host/");
  // Nothing was looked up: the memo and the caption keep the earlier lookup.
  EXPECT_EQ(Caption(), "WhoIs for earlier");
  EXPECT_EQ(MemoText(), "WhoIs lookup for earlier:\n198.18.0.1");
}

TEST_F(WhoisWindowTest, ATypedAddressWithoutAHostGoesToTheGeneralErrorReport) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  OnNextModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_TRUE(box);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  editURL_->setText("/word");
  tryAgain_->click();
  EXPECT_EQ(caption, "Zentiq TraceRoute");
  EXPECT_EQ(text, "Host field is empty.");
  EXPECT_EQ(icon, QMessageBox::Critical);
  // No lookup happened.
  EXPECT_TRUE(Caption().isEmpty());
  EXPECT_TRUE(MemoText().isEmpty());
}

TEST(ErrorReportText, AFullStopAfterALetterOrDigitOnly) {
  EXPECT_EQ(ErrorReportText("Host field is empty"), "Host field is empty.");
  EXPECT_EQ(ErrorReportText("Socket Error # 10061"), "Socket Error # 10061.");
  EXPECT_EQ(ErrorReportText("Read Timeout."), "Read Timeout.");
  EXPECT_EQ(ErrorReportText("Failed to get data for 'x'"), "Failed to get data for 'x'");
  EXPECT_EQ(ErrorReportText("ends with a blank "), "ends with a blank ");
  EXPECT_EQ(ErrorReportText(""), "");
}

TEST_F(WhoisWindowTest, SaveAsWritesTheLinesWithCrLfReplacingTheFile) {
  WhoisServerProcess server({"--mode", "crlf"});
  UseServer(server.Port());
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  TempFolder folder;
  const QString path = QString::fromStdString(folder.Path() + "/answer.txt");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(std::string(5000, 'x').c_str());
  }
  QString filter, suffix;
  bool confirmsOverwrite = true;
  OnNextModal([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_TRUE(files);
    filter = files->nameFilters().join(';');
    suffix = files->defaultSuffix();
    confirmsOverwrite = !files->testOption(QFileDialog::DontConfirmOverwrite);
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(path.chopped(4));  // the default suffix completes it
    QMetaObject::invokeMethod(files, "accept");
  });
  form_->findChild<QPushButton*>("ButtonSaveAs")->click();
  EXPECT_EQ(filter, "Text Files (*.txt)");
  EXPECT_EQ(suffix, "txt");
  EXPECT_FALSE(confirmsOverwrite);

  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), "WhoIs lookup for 198.18.0.1:\r\n" + AnswerText("198.18.0.1", "\r\n"));

  // A cancelled dialog writes nothing.
  saved.close();
  QFile::remove(path);
  OnNextModal([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
  form_->findChild<QPushButton*>("ButtonSaveAs")->click();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(WhoisWindowTest, SeeThroughWhileTheMouseIsOverTheLabel) {
  ShowForm();
  auto* label = form_->findChild<QLabel*>("Label2");
  EXPECT_EQ(label->text(), " Veraroru!");
  EXPECT_DOUBLE_EQ(form_->windowOpacity(), 1.0);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(label, &enter);
  EXPECT_EQ(qRound(form_->windowOpacity() * 255), 50);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);
  EXPECT_DOUBLE_EQ(form_->windowOpacity(), 1.0);
}

TEST_F(WhoisWindowTest, ASecondLookupWhileOneWaitsShowsNoInformationThenTheFirstAnswerWins) {
  WhoisServerProcess server({"--mode", "silent", "--hold-ms", "20000"});
  UseServer(server.Port());
  form_->WhoIs().ReadTimeout = 1500;
  ShowForm();
  QString nestedMemo, nestedCaption;
  QTimer::singleShot(300, [&] {
    // Run from the event processing inside the first query's wait, as a hop double-click would be.
    form_->LookupAddress("198.18.0.2", "second");
    nestedMemo = MemoText();
    nestedCaption = Caption();
  });
  form_->LookupAddress("198.18.0.1", "first");

  EXPECT_EQ(nestedCaption, "WhoIs for second");
  EXPECT_EQ(nestedMemo, "WhoIs lookup for second:\nNo information available!");
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for first:", PartialAnswer("198.18.0.1")));
  EXPECT_EQ(Caption(), "WhoIs for second");

  // The client is free again afterwards.
  WhoisServerProcess next({"--mode", "echo"});
  UseServer(next.Port());
  form_->LookupAddress("198.18.0.3", "third");
  EXPECT_EQ(MemoText(), "WhoIs lookup for third:\n198.18.0.3");
}

TEST_F(WhoisWindowTest, TheWindowRepaintsWhileADripFeedingServerAnswers) {
  struct Case {
    const char* size;
    const char* chunk;
    const char* pauseMs;
  } cases[] = {
      {"240", "60", "400"},  // pieces more than a slice (250 ms) apart: the waits have idle slices
      {"300", "3", "20"},    // a steady trickle: no wait ever sees an idle slice
  };
  ShowForm();
  auto* label = form_->findChild<QLabel*>("Label2");
  for (const Case& c : cases) {
    WhoisServerProcess server({"--mode", "drip", "--size", c.size, "--chunk", c.chunk, "--pause-ms", c.pauseMs});
    UseServer(server.Port());
    PaintRecorder painted(label);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, label, [label] { label->update(); });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    form_->LookupAddress("198.18.0.1", "198.18.0.1");
    const int paintsDuringLookup = painted.paints;
    const qint64 slices = clock.elapsed() / 250;
    ticker.stop();
    label->removeEventFilter(&painted);
    ASSERT_GE(slices, 3) << c.pauseMs;
    EXPECT_GE(paintsDuringLookup, slices / 2) << c.pauseMs;
    EXPECT_EQ(MemoText(),
              Shown("WhoIs lookup for 198.18.0.1:", whois_answers::NumberedAnswer(std::stoul(c.size))))
        << c.pauseMs;
  }
}

TEST_F(WhoisWindowTest, ClosingTheWindowStopsAWaitingLookupWithThePartReceived) {
  WhoisServerProcess server({"--mode", "silent", "--hold-ms", "20000"});
  UseServer(server.Port());
  form_->WhoIs().ReadTimeout = 0;  // no limit: only the close can end it before the server does
  ShowForm();
  QTimer::singleShot(300, [&] { form_->close(); });
  QElapsedTimer clock;
  clock.start();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(MemoText(), Shown("WhoIs lookup for 198.18.0.1:", PartialAnswer("198.18.0.1")));
}

TEST_F(WhoisWindowTest, DestroyingTheWindowDuringALookupEndsItWithoutTouchingTheWindow) {
  WhoisServerProcess server({"--mode", "silent", "--hold-ms", "20000"});
  UseServer(server.Port());
  form_->WhoIs().ReadTimeout = 0;
  ShowForm();
  TFormWhoIs* form = form_.get();
  QTimer::singleShot(300, [&] { form_.reset(); });
  QElapsedTimer clock;
  clock.start();
  form->LookupAddress("198.18.0.1", "198.18.0.1");  // returns into a test that no longer has a window
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(form_, nullptr);
}

TEST_F(WhoisWindowTest, WhoisOnlyStartLooksUpTheFirstArgumentWhenShown) {
  WhoisServerProcess server({"--mode", "echo"});
  UseServer(server.Port());
  SetCommandLineArgs({"zentiq-traceroute", "127.0.0.1", "-W"});
  form_->setWindowOpacity(50.0 / 255.0);
  ShowForm();
  QTRY_COMPARE_WITH_TIMEOUT(Caption(), QString("WhoIs for 127.0.0.1"), 5000);
  QTRY_COMPARE_WITH_TIMEOUT(MemoText(), QString("WhoIs lookup for 127.0.0.1:\n127.0.0.1"), 5000);
  EXPECT_EQ(editURL_->text(), "http://127.0.0.1/");
  EXPECT_DOUBLE_EQ(form_->windowOpacity(), 1.0);
}

TEST_F(WhoisWindowTest, WithoutAFirstArgumentAndTheSwitchTheWindowOpensIdle) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"zentiq-traceroute", "-w"},
      {"zentiq-traceroute", "-w", "127.0.0.1"},
      {"zentiq-traceroute", "127.0.0.1"},
  };
  for (const auto& words : commandLines) {
    SetCommandLineArgs(words);
    TFormWhoIs form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    EXPECT_TRUE(form.windowTitle().isEmpty()) << words.back();
    EXPECT_TRUE(form.findChild<QLineEdit*>("EditURL")->text().isEmpty()) << words.back();
  }
}

// A 4 MiB answer of numbered lines: every line is there, in order, with the last one cut short as
// the server cut it; the keys scroll it line by line, page by page and to either end.
TEST_F(WhoisWindowTest, BigAnswerShowsEveryLineAndTheKeysScrollIt) {
  constexpr size_t kSize = 4u << 20;
  WhoisServerProcess server({"--mode", "big", "--size", std::to_string(kSize)});
  UseServer(server.Port());
  ShowForm();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  const std::string answer = whois_answers::NumberedAnswer(kSize);
  const QStringList lines = QString::fromLatin1(answer).split(QLatin1Char('\n'));
  ASSERT_EQ(memo_->LineCount(), 1 + lines.size());
  EXPECT_EQ(memo_->LineText(0), "WhoIs lookup for 198.18.0.1:");
  EXPECT_EQ(memo_->LineText(1), lines.first());
  EXPECT_EQ(memo_->LineText(lines.size() / 2), lines[lines.size() / 2 - 1]);
  EXPECT_EQ(memo_->LineText(lines.size()), lines.last());
  EXPECT_EQ(memo_->Text8().size(), answer.size() + std::count(answer.begin(), answer.end(), '\n') + 30);

  QScrollBar* bar = memo_->verticalScrollBar();
  const int page = bar->pageStep();
  ASSERT_GT(page, 3);
  struct Step {
    Qt::Key key;
    int line;
  } steps[] = {{Qt::Key_End, bar->maximum()}, {Qt::Key_Home, 0},    {Qt::Key_Down, 1},
               {Qt::Key_PageDown, 1 + page},   {Qt::Key_Up, page}, {Qt::Key_PageUp, 0}};
  memo_->setFocus();
  for (const Step& step : steps) {
    QTest::keyClick(memo_, step.key);
    EXPECT_EQ(bar->value(), step.line) << step.key;
  }
  EXPECT_EQ(bar->maximum(), memo_->LineCount() - page);
  // The wheel scrolls too.
  QWheelEvent wheel(QPointF(20, 20), memo_->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo_->viewport(), &wheel);
  EXPECT_GT(bar->value(), 0);
}

// A drag selects from the character under the press to the one under the release, across lines;
// Ctrl+C puts it on the clipboard as shown, Ctrl+A selects everything.
TEST_F(WhoisWindowTest, DragSelectsCharactersAndCtrlCCopiesThem) {
  WhoisServerProcess server({"--mode", "latin1"});
  UseServer(server.Port());
  ShowForm();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  ASSERT_EQ(memo_->LineCount(), 3);
  const QString first = memo_->LineText(1), second = memo_->LineText(2);
  ASSERT_EQ(first, "descr:          Z\u00FCrich, Gen\u00E8ve");
  // Between two characters of line `line` (0 is the header), in viewport coordinates.
  const QFontMetrics metrics = memo_->fontMetrics();
  const auto at = [&](int line, const QString& text, int column) {
    constexpr int kTextMargin = 4;
    return QPoint(kTextMargin + metrics.horizontalAdvance(text.left(column)),
                  kTextMargin + line * metrics.lineSpacing() + metrics.lineSpacing() / 2);
  };
  QWidget* area = memo_->viewport();
  QGuiApplication::clipboard()->setText("before");
  QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at(1, first, 16));
  QTest::mouseMove(area, at(2, second, 3));
  QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at(2, second, 3));
  EXPECT_EQ(memo_->SelectedText(), "Z\u00FCrich, Gen\u00E8ve\nadd");
  QTest::keyClick(memo_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Z\u00FCrich, Gen\u00E8ve\nadd");

  QTest::keyClick(memo_, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "WhoIs lookup for 198.18.0.1:\n" + first + "\n" + second);

  // A click without a drag selects nothing, and copying nothing leaves the clipboard alone.
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at(1, first, 2));
  EXPECT_EQ(memo_->SelectedText(), "");
  QTest::keyClick(memo_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "WhoIs lookup for 198.18.0.1:\n" + first + "\n" + second);
}

// A right click offers Copy, with a selection only, and Select All.
TEST_F(WhoisWindowTest, RightClickMenuCopiesAndSelectsAll) {
  WhoisServerProcess server({"--mode", "latin1"});
  UseServer(server.Port());
  ShowForm();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  QStringList offered;
  QTimer::singleShot(100, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      for (QAction* action : popup->actions()) offered << action->text() + (action->isEnabled() ? "" : " (off)");
      popup->close();
    }
  });
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), memo_->viewport()->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(memo_->viewport(), &click);
  EXPECT_EQ(offered, QStringList({"&Copy (off)", "Select All"}));

  QGuiApplication::clipboard()->setText("before");
  std::unique_ptr<QMenu> menu(memo_->CreateContextMenu(nullptr));
  menu->actions().at(1)->trigger();
  menu.reset(memo_->CreateContextMenu(nullptr));
  ASSERT_TRUE(menu->actions().at(0)->isEnabled());
  menu->actions().at(0)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "WhoIs lookup for 198.18.0.1:\n" + memo_->LineText(1) + "\n" + memo_->LineText(2));
}

// Save As writes the bytes received, not their decoding: a Latin-1 answer stays Latin-1.
TEST_F(WhoisWindowTest, SaveAsOfALatin1AnswerWritesTheBytesReceived) {
  WhoisServerProcess server({"--mode", "latin1"});
  UseServer(server.Port());
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  TempFolder folder;
  const QString path = QString::fromStdString(folder.Path() + "/latin1.txt");
  uitest::AcceptNextFileDialog(path);
  form_->findChild<QPushButton*>("ButtonSaveAs")->click();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(),
            "WhoIs lookup for 198.18.0.1:\r\ndescr:          Z\xFCrich, Gen\xE8ve\r\naddress:        Stra\xDF"
            "e 1\r\n");
}

// VmHWM of this process, in bytes, and its reset to the present use (Linux's clear_refs 5).
long PeakResident() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() * 1024;
  return -1;
}
bool ResetPeakResident() {
  QFile clear("/proc/self/clear_refs");
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A 16 MiB answer costs a small multiple of its size at its peak (the client's buffer, the text
// shown, the line index), far from the 34 times it once cost; bench/whois_window_bench measures it.
TEST_F(WhoisWindowTest, BigAnswerPeaksAtASmallMultipleOfItsSize) {
  constexpr long kSize = 16l << 20;
  WhoisServerProcess server({"--mode", "big", "--size", std::to_string(kSize)});
  UseServer(server.Port());
  ShowForm();
  ASSERT_TRUE(ResetPeakResident());
  const long before = PeakResident();
  form_->LookupAddress("198.18.0.1", "198.18.0.1");
  QApplication::processEvents();
  const long growth = PeakResident() - before;
  EXPECT_EQ(memo_->LineText(1), "inetnum-000000000: 198.18.0.0 abcdefghijklmnopqrstuvwxyz");
  std::cout << "16 MiB answer: peak grew by " << growth / double(kSize) << " times its size" << std::endl;
  EXPECT_LT(growth, 5 * kSize);
}

}  // namespace

// Memory running out while an answer comes in is a failure like any other: the general error
// report shows it, and the program goes on.
TEST_F(WhoisWindowTest, RunningOutOfMemoryDuringALookupIsReportedAndTheProgramGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the program when memory runs out";
#else
  WhoisServerProcess server({"--mode", "big", "--size", std::to_string(kWhoisMaxAnswerSize)});
  UseServer(server.Port());
  ShowForm();
  const std::string outcome = test::RunInChild([&]() -> std::string {
    // Room for the lookup's thread, but not for the answer.
    std::ifstream status("/proc/self/status");
    long sizeKiB = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) sizeKiB = std::stol(line.substr(7));
    const rlimit limit{static_cast<rlim_t>(sizeKiB + 48 * 1024) * 1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return "no limit";
    uitest::SeenMessageBox seen;
    uitest::AnswerNextMessageBox(QMessageBox::Ok, seen);
    editURL_->setText("198.18.0.1");
    tryAgain_->click();
    if (!seen.shown) return "no report";
    return "reported: " + seen.text.toStdString();
  });
  EXPECT_TRUE(outcome.starts_with("reported: ")) << outcome;
  EXPECT_NE(outcome.find("alloc"), std::string::npos) << outcome;
#endif
}
