/*
 * Builds the program's icons from SVG resources. Picture registers the resources once, then makes
 * either a plain icon from icons/ or, when a twin exists under icons/dark/, an icon whose engine
 * picks between the two by the application's palette. ResultIcon, ToolPicture and ProgramIcon map
 * their arguments to file names.
 */
#include "ui/result_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QString>

#include "engine/results_table.h"
#include "ui/note_colours.h"

// The pictures are compiled into the library; a static library's resources must be registered
// by name (outside any namespace) before their first use.
static bool RegisterPictures() {
  Q_INIT_RESOURCE(icons);
  return true;
}

namespace {

// Paints the light picture or its dark twin, after the application's palette at that moment.
class TPaletteIconEngine : public QIconEngine {
public:
  TPaletteIconEngine(QIcon light, QIcon dark) : light_(std::move(light)), dark_(std::move(dark)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // Each paint, pixmap and size request asks Shown afresh, so all three agree on the same
    // picture for the palette of that moment.
    Shown().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Shown().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Shown().actualSize(size, mode, state);
  }
  // The copy holds both icons, so a copied QIcon still chooses by palette.
  QIconEngine* clone() const override { return new TPaletteIconEngine(light_, dark_); }

private:
  // Chosen on every call rather than once, so a palette switch shows at the next paint without
  // rebuilding the icon.
  const QIcon& Shown() const { return IsDarkPalette(QGuiApplication::palette()) ? dark_ : light_; }
  QIcon light_, dark_;
};

QIcon Picture(const char* name) {
  // A function-local static runs the registration once, on the first picture asked for.
  static const bool registered = RegisterPictures();
  (void)registered;
  const QString light = QStringLiteral(":/icons/") + QLatin1String(name);
  const QString dark = QStringLiteral(":/icons/dark/") + QLatin1String(name);
  // Without a dark twin, the light picture is used under any palette.
  if (!QFile::exists(dark)) return QIcon(light);
  return QIcon(new TPaletteIconEngine(QIcon(light), QIcon(dark)));
}

}  // namespace

QIcon ResultIcon(int index) {
  switch (index) {
    case kIconBlueDiamond: return Picture("diamond-blue.svg");
    case kIconGreenDiamond: return Picture("diamond-green.svg");
    case kIconRedCross: return Picture("cross-red.svg");
    case kIconGreenTick: return Picture("tick-green.svg");
    // Any index other than the four named gives an empty QIcon.
    default: return QIcon();
  }
}

QIcon ToolPicture(TToolPicture picture) {
  switch (picture) {
    case TToolPicture::BlankPage: return Picture("page-blank.svg");
    case TToolPicture::OpenFolder: return Picture("folder-open.svg");
    case TToolPicture::FloppyDisk: return Picture("floppy-disk.svg");
    case TToolPicture::Repeat: return Picture("repeat.svg");
  }
  // Reached only for a value outside the enum's four.
  return QIcon();
}

QIcon ProgramIcon() { return Picture("zentiq-traceroute.svg"); }
