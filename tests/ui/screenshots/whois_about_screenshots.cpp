// Screenshots of the whois window (with an answer from the test whois server on loopback) and of
// the about box, for docs/. Not a test: run it by hand under a real X server, once per scale:
//
//   xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb build/bin/whois_about_screenshots docs
//   xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 build/bin/whois_about_screenshots docs
//
// writes whois-window.png and about-box.png (with "@2x" before ".png" when the scale is 2).

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "net/whois.h"
#include "qt_app_support.h"
#include "support/command_line.h"
#include "tests/tools/whois_server_process.h"
#include "ui/about_box.h"
#include "ui/whois_window.h"

int main(int argc, char** argv) {
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  TestApp();
  SetCommandLineArgs({"zentiq-traceroute"});
  const QString suffix = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? "@2x.png" : ".png";

  WhoisServerProcess server({"--mode", "lf"});
  TFormWhoIs whois;
  auto* servers = whois.findChild<QComboBox*>("ComboBox1");
  servers->setItemText(servers->currentIndex(), "127.0.0.1");
  whois.WhoIs().Port = server.Port();
  whois.show();
  if (!QTest::qWaitForWindowExposed(&whois)) return 1;
  whois.findChild<QLineEdit*>("EditURL")->setText("198.18.0.1");
  whois.findChild<QPushButton*>("ButtonTryAgain")->click();
  QTest::qWait(300);
  bool ok = SaveScreenshot(&whois, QDir(folder).filePath("whois-window" + suffix));
  whois.hide();

  QTimer::singleShot(500, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ok = box && SaveScreenshot(box, QDir(folder).filePath("about-box" + suffix)) && ok;
    if (box) box->close();
  });
  ShowAboutBox();
  return ok ? 0 : 1;
}
