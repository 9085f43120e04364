#include "ui/start_up.h"

#include <QApplication>

#include "engine/name_server.h"
#include "support/command_line.h"
#include "support/installer.h"
#include "support/qt/control_text.h"
#include "support/translate.h"
#include "ui/result_icons.h"
#include "ui/error_report.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"

void PrepareProgram(int argc, const char* const* argv) {
  SetCommandLineArgs(argc, argv);
  DiscoverPrimaryDnsServer();
  // The browser is reached through the desktop's URL handler: nothing to initialise for it.
  LoadLanguageFile(LanguageFilePath());
}

void SetUpApplication(QApplication& app) {
  app.setApplicationName(FromText8(AppTitle()));
  app.setWindowIcon(ProgramIcon());
}

TStartMode StartMode() { return HasSwitch("w") ? TStartMode::WhoIsOnly : TStartMode::Trace; }

int RunProgram(QApplication& app) {
  if (StartMode() == TStartMode::WhoIsOnly) {
    TFormWhoIs whoIs;
    whoIs.show();
    return app.exec();
  }
  TFormTraceRoute traceRoute;
  TFormWhoIs whoIs;
  // Closing the trace window ends the program even while the whois window is open.
  whoIs.setAttribute(Qt::WA_QuitOnClose, false);
  QObject::connect(&traceRoute, &TFormTraceRoute::WhoIsRequested, &whoIs, [&whoIs](const QString& address) {
    ReportErrors(&whoIs, [&whoIs, &address] {
      whoIs.show();
      whoIs.raise();
      whoIs.LookupAddress(address, address);
    });
  });
  traceRoute.show();
  return app.exec();
}
