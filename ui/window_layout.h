#pragma once
// The windows' settings as TDesktopState holds them: taken from the windows as the user left them,
// and given back to new windows before they are shown. A trace window whose saved place is on no
// screen now (a monitor unplugged) keeps its designed size, centred on the primary screen.

#include "ui/desktop_settings.h"

class TFormTraceRoute;
class TFormWhoIs;

// `traceRoute` may be null (whois-only start): the state's trace window entries stay as `kept`.
TDesktopState CaptureDesktop(const TFormTraceRoute* traceRoute, const TFormWhoIs& whoIs, TDesktopState kept);
void RestoreDesktop(TFormTraceRoute* traceRoute, TFormWhoIs& whoIs, const TDesktopState& state);
