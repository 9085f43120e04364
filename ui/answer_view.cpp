#include "ui/answer_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "support/qt/control_text.h"

namespace {

// The room around the text, as a text editor's document margin leaves it.
constexpr int kMargin = 4;
// A line shows its first 4096 bytes: one paint then lays out a bounded amount of text, even for
// an answer that is one line of megabytes. Copying and saving take the whole line.
constexpr size_t kShownLineBytes = 4096;
// A column past the shown characters: the end of the line, however long it is.
constexpr int kLineEnd = INT_MAX;

}  // namespace

TAnswerView::TAnswerView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateScrollBars();
}

void TAnswerView::SetText8(std::string text) {
  text_ = std::move(text);
  lines_ = TTextLines(text_);
  anchor_ = cursor_ = {};
  dragging_ = false;
  widestSeen_ = 0;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

QString TAnswerView::LineText(int line) const { return FromText8(std::string(LineBytes(line))); }

QString TAnswerView::ShownLine(int line) const {
  std::string_view bytes = LineBytes(line);
  if (bytes.size() > kShownLineBytes) {
    // Cut between characters: a UTF-8 sequence cut short would make the line read as Windows-1252.
    size_t cut = kShownLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes = bytes.substr(0, cut);
  }
  return FromText8(std::string(bytes));
}

QString TAnswerView::SelectedText() const {
  const auto [from, to] = std::minmax(anchor_, cursor_);
  if (from == to) return {};
  QString text;
  for (int line = from.line; line <= to.line; ++line) {
    const QString whole = LineText(line);
    const qsizetype begin = line == from.line ? std::min<qsizetype>(from.column, whole.size()) : 0;
    const qsizetype end = line == to.line ? std::min<qsizetype>(to.column, whole.size()) : whole.size();
    text += whole.mid(begin, end - begin);
    if (line < to.line) text += QLatin1Char('\n');
  }
  return text;
}

void TAnswerView::SelectAll() {
  if (LineCount() == 0) return;
  anchor_ = {0, 0};
  cursor_ = {LineCount() - 1, kLineEnd};
  viewport()->update();
}

void TAnswerView::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QMenu* TAnswerView::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  QAction* copy = menu->addAction(tr("&Copy"), QKeySequence::Copy, this, &TAnswerView::Copy);
  copy->setEnabled(anchor_ != cursor_);
  menu->addAction(tr("Select All"), QKeySequence::SelectAll, this, &TAnswerView::SelectAll);
  return menu;
}

void TAnswerView::contextMenuEvent(QContextMenuEvent* event) {
  const std::unique_ptr<QMenu> menu(CreateContextMenu(this));
  menu->exec(event->globalPos());
}

int TAnswerView::VisibleLines() const {
  return std::max(1, (viewport()->height() - kMargin) / fontMetrics().lineSpacing());
}

// Vertical steps are lines; horizontal ones pixels. A line's width is known once it has been
// painted; until then the longest line's bytes at the font's average width stand in for it.
void TAnswerView::UpdateScrollBars() {
  const QFontMetrics metrics = fontMetrics();
  const int visible = VisibleLines();
  verticalScrollBar()->setRange(0, std::max(0, LineCount() - visible));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const double estimate = static_cast<double>(std::min(lines_.LongestLine(), kShownLineBytes)) * metrics.averageCharWidth();
  const int contentWidth = std::max(widestSeen_, static_cast<int>(estimate)) + 2 * kMargin;
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(std::max(1, metrics.averageCharWidth() * 2));
}

void TAnswerView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QFontMetrics metrics = fontMetrics();
  const QPalette& colours = palette();
  const int spacing = metrics.lineSpacing();
  const int left = kMargin - horizontalScrollBar()->value();
  const auto [from, to] = std::minmax(anchor_, cursor_);
  int widest = widestSeen_;
  for (int line = verticalScrollBar()->value(), top = kMargin; line < LineCount() && top < viewport()->height();
       ++line, top += spacing) {
    const QString shown = ShownLine(line);
    widest = std::max(widest, metrics.horizontalAdvance(shown));
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(left, top + metrics.ascent(), shown);
    if (from == to || line < from.line || line > to.line) continue;
    const qsizetype begin = line == from.line ? std::min<qsizetype>(from.column, shown.size()) : 0;
    const qsizetype end = line == to.line ? std::min<qsizetype>(to.column, shown.size()) : shown.size();
    // A selection that goes on to the next line takes this line's end along, shown as a space.
    const int lineEnd = line < to.line ? metrics.horizontalAdvance(QLatin1Char(' ')) : 0;
    const QRect band(left + metrics.horizontalAdvance(shown.left(begin)), top,
                     metrics.horizontalAdvance(shown.mid(begin, end - begin)) + lineEnd, spacing);
    painter.save();
    painter.setClipRect(band);
    painter.fillRect(band, colours.brush(QPalette::Highlight));
    painter.setPen(colours.color(QPalette::HighlightedText));
    painter.drawText(left, top + metrics.ascent(), shown);
    painter.restore();
  }
  if (widest > widestSeen_) {
    widestSeen_ = widest;
    UpdateScrollBars();
  }
}

void TAnswerView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TAnswerView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    widestSeen_ = 0;
    UpdateScrollBars();
  }
}

// Arrows and pages scroll as in any scroll area; Home and End go to the start and the end.
void TAnswerView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->key() == Qt::Key_Home) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  } else if (event->key() == Qt::Key_End) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

TAnswerView::Place TAnswerView::PlaceAt(const QPoint& point) const {
  if (LineCount() == 0) return {};
  const QFontMetrics metrics = fontMetrics();
  const int row = static_cast<int>(std::floor(static_cast<double>(point.y() - kMargin) / metrics.lineSpacing()));
  const int line = std::clamp(verticalScrollBar()->value() + row, 0, LineCount() - 1);
  const QString shown = ShownLine(line);
  const int x = point.x() - kMargin + horizontalScrollBar()->value();
  if (x <= 0) return {line, 0};
  if (x >= metrics.horizontalAdvance(shown)) return {line, kLineEnd};
  // The most characters that end left of x, then the nearer edge of the next one.
  qsizetype low = 0, high = shown.size();
  while (low < high) {
    const qsizetype middle = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(shown, static_cast<int>(middle)) <= x)
      low = middle;
    else
      high = middle - 1;
  }
  const int before = metrics.horizontalAdvance(shown, static_cast<int>(low));
  const int after = metrics.horizontalAdvance(shown, static_cast<int>(low + 1));
  return {line, static_cast<int>(x - before > after - x ? low + 1 : low)};
}

void TAnswerView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  anchor_ = cursor_ = PlaceAt(event->position().toPoint());
  dragging_ = true;
  viewport()->update();
}

// A drag past the top or the bottom scrolls a line at a time, so a selection can reach any line.
void TAnswerView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (point.y() >= viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  cursor_ = PlaceAt(point);
  viewport()->update();
}

void TAnswerView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  dragging_ = false;
}
