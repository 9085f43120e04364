/*
 * Paints one horizontal strip per hop of the stats it is shown, under a header that names the
 * shared scale and the cycle range. Every paint finds the cycles that all hops' histories span
 * together and reduces each hop's history to columns with TimelineColumns at the width's column
 * budget. The scale is set by the slowest reply of any column, so all strips share both axes. Row
 * geometry comes from the font and from the label width that Refresh caches, and a left click maps
 * its height back to a hop.
 */
#include "ui/timeline_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine/hop_stats.h"
#include "support/qt/control_text.h"

namespace {

constexpr int kMargin = 6;
constexpr int kColumnStep = 3;  // a 2-pixel mark and a 1-pixel gap per column
constexpr int kMarkWidth = 2;

// 1, 2 or 5 times a power of ten, at least `ms` (and at least 1 ms).
double NiceCeiling(double ms) {
  // Example: 37 ms: step 1 (2 and 5 too small), then step 10, where 20 is too small and 50 >= 37
  // gives 50. Anything up to 1 ms, 0 included, gives 1. The loop stops growing at 1e7.
  double step = 1;
  while (step < ms && step < 1e7) {
    if (step * 2 >= ms) return step * 2;
    if (step * 5 >= ms) return step * 5;
    step *= 10;
  }
  return step;
}

QString MsText(double ms) { return QString::number(ms, 'g', 6) + " ms"; }

}  // namespace

TTimelineView::TTimelineView(QWidget* parent) : QWidget(parent) {
  setObjectName("Timeline");
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::ClickFocus);
}

void TTimelineView::ShowStats(const std::vector<THopStats>* stats) {
  stats_ = stats;
  Refresh();
}

void TTimelineView::Refresh() {
  // Measured here rather than at paint time, because StripRect reads it for every strip and the
  // mouse and size code read StripRect too.
  labelWidth_ = LabelWidth();
  updateGeometry();
  update();
}

void TTimelineView::SetSelectedHop(int hop) {
  if (hop == selectedHop_) return;
  selectedHop_ = hop;
  update();
}

int TTimelineView::HopCount() const { return stats_ ? static_cast<int>(stats_->size()) : 0; }

int TTimelineView::RowHeight() const { return std::max(fontMetrics().height() + 8, 22); }

int TTimelineView::HeaderHeight() const { return fontMetrics().height() + 2 * kMargin; }

QString TTimelineView::Label(int hop) const {
  // When MostFrequent gives none, the label shows "*" in place of an address.
  const TResponder* most = (*stats_)[static_cast<size_t>(hop - 1)].MostFrequent();
  return QString::number(hop) + "  " + (most ? FromText8(most->Address) : QString("*"));
}

int TTimelineView::LabelWidth() const {
  int widest = 0;
  for (int hop = 1; hop <= HopCount(); ++hop) widest = std::max(widest, fontMetrics().horizontalAdvance(Label(hop)));
  return widest + 2 * kMargin;
}

QRect TTimelineView::StripRect(int hop) const {
  // Hop h's strip lies in row h - 1 below the header, inset one pixel at top and bottom. Its width
  // is kept at least 1 when the view is narrower than the labels.
  const int left = kMargin + labelWidth_;
  return QRect(left, HeaderHeight() + (hop - 1) * RowHeight() + 1, std::max(width() - left - kMargin, 1),
               RowHeight() - 2);
}

// Example: a strip 300 pixels wide holds 100 columns of 3 pixels.
int TTimelineView::MaxColumns() const { return std::max(StripRect(1).width() / kColumnStep, 1); }

bool TTimelineView::CycleRange(uint64_t& first, uint64_t& last) const {
  bool any = false;
  for (int hop = 1; hop <= HopCount(); ++hop) {
    const TProbeHistory& history = (*stats_)[static_cast<size_t>(hop - 1)].History();
    for (size_t i = 0; i < history.Size(); ++i) {
      const uint64_t cycle = history.At(i).Cycle;
      // The first cycle found seeds both ends, so the zero values the callers pass in never count.
      first = any ? std::min(first, cycle) : cycle;
      last = any ? std::max(last, cycle) : cycle;
      any = true;
    }
  }
  return any;
}

std::vector<TTimelineColumn> TTimelineView::Columns(int hop) const {
  uint64_t first = 0, last = 0;
  // Empty for a hop out of range, and also when no hop has any kept result.
  if (hop < 1 || hop > HopCount() || !CycleRange(first, last)) return {};
  return TimelineColumns((*stats_)[static_cast<size_t>(hop - 1)].History(), first, last, MaxColumns());
}

double TTimelineView::ScaleMs() const {
  double slowest = 0;
  // The same scale paintEvent computes, rebuilt here from Columns for callers outside a paint.
  for (int hop = 1; hop <= HopCount(); ++hop)
    for (const TTimelineColumn& column : Columns(hop)) slowest = std::max(slowest, double(column.SlowestMs));
  return NiceCeiling(slowest);
}

QSize TTimelineView::sizeHint() const {
  return QSize(400, HeaderHeight() + std::max(HopCount(), 1) * RowHeight() + kMargin);
}

QSize TTimelineView::minimumSizeHint() const { return QSize(200, sizeHint().height()); }

void TTimelineView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  const QPalette& colours = palette();
  uint64_t first = 0, last = 0;
  // With no stats, or stats holding no result yet, a hint is shown in place of the strips.
  if (HopCount() == 0 || !CycleRange(first, last)) {
    painter.setPen(colours.color(QPalette::PlaceholderText));
    painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignCenter | Qt::TextWordWrap,
                     "Turn on Trace > Repeat: each hop's round trips then show here over time.");
    return;
  }
  double slowest = 0;
  std::vector<std::vector<TTimelineColumn>> columns;
  for (int hop = 1; hop <= HopCount(); ++hop) {
    // Every hop's columns are built before anything is drawn, because the shared scale needs the
    // slowest reply of all of them.
    columns.push_back(TimelineColumns((*stats_)[static_cast<size_t>(hop - 1)].History(), first, last, MaxColumns()));
    for (const TTimelineColumn& column : columns.back()) slowest = std::max(slowest, double(column.SlowestMs));
  }
  const double scale = NiceCeiling(slowest);
  const uint64_t per = CyclesPerColumn(first, last, MaxColumns());
  painter.setPen(colours.color(QPalette::Text));
  painter.drawText(QRect(kMargin, 0, width() - 2 * kMargin, HeaderHeight()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString("Round trip from 0 to %1 on every strip; cycles %2 to %3%4, newest on the right; red: lost")
                       .arg(MsText(scale))
                       .arg(first)
                       .arg(last)
                       .arg(per > 1 ? QString(", %1 per column").arg(per) : QString()));

  const QColor text = colours.color(QPalette::Text);
  QColor spread = text;
  spread.setAlpha(90);
  QColor grid = text;
  grid.setAlpha(30);
  // The marks of every strip are gathered and drawn in three batches, one per colour: one call
  // per mark made the repaint of a full history several times slower.
  std::vector<QRect> lostMarks, spreadMarks, medianMarks;
  for (int hop = 1; hop <= HopCount(); ++hop) {
    const QRect strip = StripRect(hop);
    const QRect row(0, strip.top() - 1, width(), RowHeight());
    const bool selected = hop == selectedHop_;
    if (selected)
      painter.fillRect(row, colours.color(QPalette::Highlight));
    else if (hop % 2 == 0)
      painter.fillRect(row, colours.color(QPalette::AlternateBase));
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(QRect(kMargin, row.top(), labelWidth_ - kMargin, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     Label(hop));
    painter.fillRect(strip, colours.color(QPalette::Base));
    painter.fillRect(QRect(strip.left(), strip.center().y(), strip.width(), 1), grid);  // half the scale

    const std::vector<TTimelineColumn>& marks = columns[static_cast<size_t>(hop - 1)];
    const int count = static_cast<int>(marks.size());
    // 0 ms lands on the strip's bottom and the scale two pixels below its top, which leaves room
    // for the 2-pixel median mark drawn from y - 1. Example: a 20-pixel strip on a 50 ms scale
    // puts 25 ms at bottom - lround(8.5) = bottom - 9.
    auto yOf = [&](double ms) { return strip.bottom() - static_cast<int>(std::lround(ms / scale * (strip.height() - 3))); };
    for (int i = 0; i < count; ++i) {
      const TTimelineColumn& mark = marks[static_cast<size_t>(i)];
      if (mark.Probes == 0) continue;
      // The columns are aligned to the right edge: the newest column's mark starts 3 pixels before
      // the strip ends, and a short history grows leftwards from there.
      const int x = strip.right() + 1 - (count - i) * kColumnStep;
      if (mark.Lost > 0) {
        // Every probe lost: the whole strip's height; some: the upper third.
        const int height = mark.Lost == mark.Probes ? strip.height() : strip.height() / 3;
        lostMarks.emplace_back(x, strip.top(), kMarkWidth, height);
      }
      // A column whose every probe was lost has no reply times to draw.
      if (mark.Lost == mark.Probes) continue;
      // A column whose extremes are equal, a single reply for instance, gets only its median mark.
      if (mark.SlowestMs > mark.FastestMs)
        spreadMarks.emplace_back(QPoint(x, yOf(mark.SlowestMs)), QPoint(x + kMarkWidth - 1, yOf(mark.FastestMs)));
      medianMarks.emplace_back(x, yOf(mark.MedianMs) - 1, kMarkWidth, 2);
    }
  }
  painter.setPen(Qt::NoPen);
  // Drawn in this order, so the medians sit over the spread and the loss bars over both.
  for (const auto& [marks, colour] : {std::pair{&spreadMarks, spread}, std::pair{&medianMarks, text},
                                      std::pair{&lostMarks, LostColour()}}) {
    painter.setBrush(colour);
    painter.drawRects(marks->data(), static_cast<int>(marks->size()));
  }
}

void TTimelineView::mousePressEvent(QMouseEvent* event) {
  // Heights below the header map to hops by whole rows. Example: with RowHeight 22, a click 50
  // pixels under the header gives 50 / 22 + 1 = hop 3.
  const int y = event->position().toPoint().y() - HeaderHeight();
  if (event->button() != Qt::LeftButton || y < 0) return;
  const int hop = y / RowHeight() + 1;
  // A click below the last strip changes nothing and emits nothing.
  if (hop > HopCount()) return;
  SetSelectedHop(hop);
  emit HopClicked(hop);
}
