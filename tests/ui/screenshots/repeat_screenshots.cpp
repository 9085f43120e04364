// Screenshots of the trace window's repeat mode for docs/: the statistics columns and the
// Timeline page after some cycles over a lab route whose third router drops a quarter of what it
// forwards, each in the light palette and a dark one. Not a test: run it by hand (root, for the
// lab) under a real X server, once per scale:
//
//   xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb build/bin/repeat_screenshots docs
//   xvfb-run -a -s "-screen 0 1600x1200x24" env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 build/bin/repeat_screenshots docs
//
// writes repeat-table.png, repeat-timeline.png and their -dark twins ("@2x" before ".png" when the
// scale is 2).

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "ui/trace_window.h"
#include "window_lab_support.h"

int main(int argc, char** argv) {
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  if (std::string reason = lab::Lab::SkipReason(); !reason.empty()) {
    std::fprintf(stderr, "no lab: %s\n", reason.c_str());
    return 1;
  }
  lab::Lab lab(uitest::NamedChain(5));
  lab.Nft(lab.Router(3), "table ip ztloss {\n"
                         "  chain pass { type filter hook forward priority 0; numgen random mod 100 < 25 drop; }\n"
                         "}\n");
  PrimaryDnsServer = lab::StartLabDns(lab);
  // Every thread of the window, the cycles' included, starts from this one: all stay in the lab.
  uitest::InNamespace inside(lab.Client());
  TestApp();
  const QString suffix = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? "@2x.png" : ".png";
  const QPalette light = QApplication::palette();

  bool ok = true;
  {
    TFormTraceRoute window;
    window.resize(900, 480);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    window.MIRepeat->trigger();
    window.EditURL->setText(QString::fromStdString(lab.TargetAddress()));
    window.ButtonTraceClick();
    QTest::qWait(16000);
    window.ListView->setCurrentItem(window.ListView->topLevelItem(3));
    for (const bool dark : {false, true}) {
      QApplication::setPalette(dark ? DarkTheme() : light);
      QTest::qWait(600);
      const QString tail = (dark ? "-dark" : "") + suffix;
      window.PageControl->setCurrentIndex(0);
      QTest::qWait(300);
      ok = SaveScreenshot(&window, QDir(folder).filePath("repeat-table" + tail)) && ok;
      window.PageControl->setCurrentIndex(1);
      QTest::qWait(300);
      ok = SaveScreenshot(&window, QDir(folder).filePath("repeat-timeline" + tail)) && ok;
    }
    window.StopTraceClick();
    QTest::qWait(500);
  }
  return ok ? 0 : 1;
}
