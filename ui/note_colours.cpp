#include "ui/note_colours.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace {

void ApplyNoteColours(QWidget* view) {
  const QPalette desktop = QApplication::palette(view);
  const bool dark = IsDarkPalette(desktop);
  QPalette colours = view->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Base, desktop.color(group, dark ? QPalette::Base : QPalette::ToolTipBase));
    colours.setColor(group, QPalette::Text, desktop.color(group, dark ? QPalette::Text : QPalette::ToolTipText));
  }
  // Only a change: setting the palette is itself a palette change, seen again below.
  if (colours != view->palette() || !view->testAttribute(Qt::WA_SetPalette)) view->setPalette(colours);
}

// Re-applies the colours when the palette the view inherits changes (the application's palette is
// passed down to it as a palette change).
class TPaletteFollower : public QObject {
public:
  explicit TPaletteFollower(QWidget* view) : QObject(view), view_(view) { view->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
      ApplyNoteColours(view_);
    return false;
  }

private:
  QWidget* view_;
};

}  // namespace

bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void UseNoteColours(QWidget* view) {
  ApplyNoteColours(view);
  new TPaletteFollower(view);
}
