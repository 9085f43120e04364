/*
 * Runs the program from start to exit. PrepareProgram and SetUpApplication run before any window
 * exists. RunProgram then reads the last run's desktop settings, builds the windows of the mode
 * StartMode picks and restores them. It runs the event loop and, once the loop ends, writes the
 * captured desktop back. In trace mode the whois window stays hidden until the trace window's
 * WhoIsRequested signal shows it with an address.
 */
#include "ui/start_up.h"

#include <QApplication>
#include <cstdio>

#include "engine/name_server.h"
#include "support/command_line.h"
#include "support/installer.h"
#include "support/qt/control_text.h"
#include "support/translate.h"
#include "ui/result_icons.h"
#include "ui/desktop_settings.h"
#include "ui/error_report.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"
#include "ui/window_layout.h"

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

void StartFromSettings(TFormTraceRoute* traceRoute, TFormWhoIs& whoIs, const TDesktopSettings& settings) {
  RestoreDesktop(traceRoute, whoIs, settings.State());
  // A usable settings file leaves nothing to report; the windows have been restored in either
  // case.
  if (settings.Problem().isEmpty()) return;
  if (traceRoute)
    traceRoute->LogLine({3, ToText8(settings.Problem())});  // type 3: the log shows it
  else
    std::fprintf(stderr, "%s\n", settings.Problem().toLocal8Bit().constData());  // no log: the terminal, if any
}

int RunProgram(QApplication& app) {
  TDesktopSettings settings(DesktopSettingsPath());
  if (StartMode() == TStartMode::WhoIsOnly) {
    TFormWhoIs whoIs;
    StartFromSettings(nullptr, whoIs, settings);
    whoIs.show();
    const int status = app.exec();
    // The desktop is captured only after exec returns, so the settings keep the windows as they
    // stood when the loop ended, with the state read at start passed along.
    settings.Write(CaptureDesktop(nullptr, whoIs, settings.State()));
    return status;
  }
  TFormTraceRoute traceRoute;
  TFormWhoIs whoIs;
  StartFromSettings(&traceRoute, whoIs, settings);
  // Closing the trace window ends the program even while the whois window is open.
  whoIs.setAttribute(Qt::WA_QuitOnClose, false);
  // Each request shows and raises the whois window and looks the address up there. Errors raised
  // while doing so go to ReportErrors with the whois window.
  QObject::connect(&traceRoute, &TFormTraceRoute::WhoIsRequested, &whoIs, [&whoIs](const QString& address) {
    ReportErrors(&whoIs, [&whoIs, &address] {
      whoIs.show();
      whoIs.raise();
      whoIs.LookupAddress(address, address);
    });
  });
  traceRoute.show();
  const int status = app.exec();
  // Both windows are captured, and that includes the whois window even if it was never shown in
  // this run.
  settings.Write(CaptureDesktop(&traceRoute, whoIs, settings.State()));
  return status;
}
