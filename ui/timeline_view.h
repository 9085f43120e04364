#pragma once
// TTimelineView: the "Timeline" page of the trace window. One strip per hop of the cycles after a
// trace, time running left to right (the newest cycle at the right edge): each reply a mark at
// its round trip on a scale shared by every strip, the spread of a column's replies as a faint
// line, and a lost probe as a red bar. A click selects a hop's strip (HopClicked); the window keeps
// it in step with the table's current row.
//
// It paints the figures it is shown when asked to (Refresh); the window asks at most a few times
// a second, however fast the replies come.

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/timeline_columns.h"

class THopStats;

class TTimelineView : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineView(QWidget* parent = nullptr);

  // `stats` (element 0 for hop 1) is read at every paint and must outlive the view, or be
  // replaced first; nullptr shows the page's hint.
  void ShowStats(const std::vector<THopStats>* stats);
  // Size and paint again after the figures changed.
  void Refresh();
  // 0: none.
  void SetSelectedHop(int hop);
  int SelectedHop() const { return selectedHop_; }

  // The columns hop `hop` (1-based) shows at the view's present width.
  std::vector<TTimelineColumn> Columns(int hop) const;
  // Where hop `hop`'s strip is painted.
  QRect StripRect(int hop) const;
  // The upper end of the shared scale, in milliseconds.
  double ScaleMs() const;
  uint64_t PaintCount() const { return paints_; }
  static QColor LostColour() { return QColor(0xe0, 0x20, 0x20); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void HopClicked(int hop);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  int HopCount() const;
  int RowHeight() const;
  int HeaderHeight() const;
  // From the labels themselves (longer addresses get the room they need); measured on Refresh.
  int LabelWidth() const;
  QString Label(int hop) const;
  // The cycles every hop's kept history spans together; false without any.
  bool CycleRange(uint64_t& first, uint64_t& last) const;
  int MaxColumns() const;
  void PaintStrip(QPainter& painter, int hop, uint64_t first, uint64_t last, double scale);

  const std::vector<THopStats>* stats_ = nullptr;
  int labelWidth_ = 0;  // LabelWidth's value, kept from the last Refresh
  int selectedHop_ = 0;
  uint64_t paints_ = 0;
};
