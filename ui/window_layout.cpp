/*
 * Copies window settings between TDesktopState and the trace and whois windows. CaptureDesktop
 * overwrites `kept` with the whois server and, given a trace window, its entries. RestoreDesktop
 * applies an entry only if it passes a check, so a bad or stale state leaves the window as it is.
 */
#include "ui/window_layout.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>

#include "ui/address_history.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"

namespace {

// Enough of the window to grab it by its title bar lies on some screen.
bool OnAScreen(const QRect& geometry) {
  // A band 60 high around the top edge. For a window at top 50 and 800 wide, the band is 20 to 80,
  // and a screen must share at least 100 wide and 40 high of it.
  const QRect titleBar(geometry.left(), geometry.top() - 30, geometry.width(), 60);
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect shared = screen->availableGeometry().intersected(titleBar);
    if (shared.width() >= std::min(100, geometry.width()) && shared.height() >= 40) return true;
  }
  return false;
}

}  // namespace

TDesktopState CaptureDesktop(const TFormTraceRoute* traceRoute, const TFormWhoIs& whoIs, TDesktopState kept) {
  TDesktopState state = std::move(kept);
  state.whoisServer = whoIs.ServerName();
  if (!traceRoute) return state;
  state.history = traceRoute->History->Targets();
  state.windowMaximized = traceRoute->isMaximized();
  // A maximized window remembers the size it returns to.
  state.windowGeometry = state.windowMaximized ? traceRoute->normalGeometry() : traceRoute->geometry();
  state.splitterSizes = traceRoute->Splitter->sizes();
  state.asNumbers = traceRoute->AsNumbersShown();
  // `kept` may already hold widths, and the loop appends.
  state.columnWidths.clear();
  for (int column = 0; column < TFormTraceRoute::kColumnCount; ++column)
    state.columnWidths << traceRoute->ListView->columnWidth(column);
  return state;
}

void RestoreDesktop(TFormTraceRoute* traceRoute, TFormWhoIs& whoIs, const TDesktopState& state) {
  if (!state.whoisServer.isEmpty()) whoIs.SelectServer(state.whoisServer);
  if (!traceRoute) return;
  traceRoute->History->SetTargets(state.history);
  // Maximizing is applied only together with a geometry that is on a screen.
  if (state.windowGeometry && OnAScreen(*state.windowGeometry)) {
    traceRoute->setGeometry(*state.windowGeometry);
    if (state.windowMaximized) traceRoute->setWindowState(traceRoute->windowState() | Qt::WindowMaximized);
  }
  // Any count other than two sizes is ignored, as is a column list of the wrong length.
  if (state.splitterSizes.size() == 2) traceRoute->Splitter->setSizes(state.splitterSizes);
  traceRoute->SetAsNumbersShown(state.asNumbers);
  if (state.columnWidths.size() == TFormTraceRoute::kColumnCount)
    for (int column = 0; column < TFormTraceRoute::kColumnCount; ++column)
      traceRoute->ListView->setColumnWidth(column, state.columnWidths[column]);
}
