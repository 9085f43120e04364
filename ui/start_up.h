#pragma once
// Program start-up: the preparations made once before any window exists, and the choice between
// the normal mode (the trace window, the whois window hidden beside it) and the whois-only mode.

class QApplication;
class TDesktopSettings;
class TFormTraceRoute;
class TFormWhoIs;

enum class TStartMode { Trace, WhoIsOnly };

// Fills the command line, finds the primary DNS server and loads "lang.txt" from the program's
// folder.
void PrepareProgram(int argc, const char* const* argv);

// The application's title and its icon (window icon and about box).
void SetUpApplication(QApplication& app);

// "-w" in any letter case among the arguments: the whois window alone. Only word 1 is ever an
// address; any other switch is ignored.
TStartMode StartMode();

// Gives new windows the settings of the last run (`traceRoute` null in whois-only mode) and
// reports a settings file that could not be used: one line in the trace window's log, or on
// stderr without it.
void StartFromSettings(TFormTraceRoute* traceRoute, TFormWhoIs& whoIs, const TDesktopSettings& settings);

// Creates the windows of the mode with the desktop settings of the last run, runs the event loop
// until the main window closes, and keeps the settings for the next run (ui/desktop_settings.h).
int RunProgram(QApplication& app);
