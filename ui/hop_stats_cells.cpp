/*
 * Turns a hop's THopStats into the table's texts, colour and tool tip. Captions and cells line up
 * index by index with the kStat constants, and WidestStatsCell gives width samples for the same
 * columns.
 */
#include "ui/hop_stats_cells.h"

#include <QPalette>
#include <algorithm>
#include <vector>

#include "engine/hop_stats.h"
#include "report/trace_report.h"
#include "support/qt/control_text.h"
#include "ui/note_colours.h"

QStringList StatsCaptions() { return {"Loss %", "Sent", "Last", "Avg", "Best", "Worst", "StDev", "Jitter"}; }

QStringList StatsCells(const THopStats& stats) {
  // Loss and Sent are shown even before any reply; the six millisecond columns read "-" while
  // Received is zero, so a hop with 3 sent and none answered shows "3" followed by six dashes.
  const bool replied = stats.Received() > 0;
  auto ms = [replied](double value) { return replied ? QString::fromStdString(FixedText(value, 1)) : QString("-"); };
  return {QString::fromStdString(FixedText(stats.LossPercent(), 1)) + "%",
          QString::number(stats.Sent()),
          ms(stats.LastMs()),
          ms(stats.AvgMs()),
          ms(stats.BestMs()),
          ms(stats.WorstMs()),
          ms(stats.StDevMs()),
          ms(stats.JitterMs())};
}

QString WidestStatsCell(int column) {
  switch (column) {
    case kStatLoss: return "100.0%";
    case kStatSent: return "999999";
    default: return "99999.9";
  }
}

QString RespondersTip(const THopStats& stats) {
  if (stats.Responders().size() < 2) return {};
  std::vector<const TResponder*> order;
  for (const TResponder& responder : stats.Responders()) order.push_back(&responder);
  // stable_sort keeps responders with equal counts in the order THopStats lists them.
  std::stable_sort(order.begin(), order.end(), [](const TResponder* a, const TResponder* b) { return a->Count > b->Count; });
  QStringList lines = {"Answered from:"};
  for (const TResponder* responder : order) {
    QString line = FromText8(responder->Address);
    if (!responder->Name.empty()) line += " (" + FromText8(responder->Name) + ")";
    lines << line + QString(": %1").arg(responder->Count);
  }
  return lines.join('\n');
}

QColor LossWarningColour(const QPalette& palette) {
  // A lighter red under a dark palette and a darker red under a light one.
  return IsDarkPalette(palette) ? QColor(0xff, 0x8a, 0x80) : QColor(0xc6, 0x28, 0x28);
}
