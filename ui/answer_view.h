#pragma once
// A read-only view of an 8-bit text that may be very large (a whois answer of up to 64 MiB): it
// keeps the bytes once, as received, with a line index (ui/text_lines.h), and decodes and paints
// only the lines in sight. No wrap; the lines scroll by keys and the wheel, a mouse drag selects
// characters, Ctrl+A all, and Ctrl+C copies the selection; a right click offers both, as a text
// box does.

#include <QAbstractScrollArea>
#include <QString>
#include <compare>
#include <string>
#include <string_view>

#include "ui/text_lines.h"

class QMenu;

class TAnswerView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TAnswerView(QWidget* parent = nullptr);

  // Shows `text` (moved in, kept as it is) from its first line, nothing selected.
  void SetText8(std::string text);
  const std::string& Text8() const { return text_; }

  int LineCount() const { return lines_.Count(); }
  // The bytes of a line without its line end, and the line as shown (support/qt/control_text.h).
  std::string_view LineBytes(int line) const { return lines_.Line(text_, line); }
  QString LineText(int line) const;

  // The selected characters, lines joined by LF.
  QString SelectedText() const;
  void SelectAll();
  // Puts the selection on the clipboard; nothing selected leaves the clipboard alone.
  void Copy() const;
  // The right click's menu: Copy (enabled with a selection) and Select All. The caller owns it.
  QMenu* CreateContextMenu(QWidget* parent);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // A place between two characters: the line, and the characters of the shown line before it.
  struct Place {
    int line = 0;
    int column = 0;
    auto operator<=>(const Place&) const = default;
  };

  QString ShownLine(int line) const;
  Place PlaceAt(const QPoint& point) const;
  int VisibleLines() const;
  void UpdateScrollBars();

  std::string text_;
  TTextLines lines_;
  Place anchor_, cursor_;
  bool dragging_ = false;
  // The widest line painted so far, in pixels: the horizontal range grows to show it whole.
  int widestSeen_ = 0;
};
