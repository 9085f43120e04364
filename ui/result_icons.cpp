#include "ui/result_icons.h"

#include <QString>

#include "engine/results_table.h"

// The pictures are compiled into the library; a static library's resources must be registered
// by name (outside any namespace) before their first use.
static bool RegisterPictures() {
  Q_INIT_RESOURCE(icons);
  return true;
}

namespace {

QIcon Picture(const char* name) {
  static const bool registered = RegisterPictures();
  (void)registered;
  return QIcon(QStringLiteral(":/icons/") + QLatin1String(name));
}

}  // namespace

QIcon ResultIcon(int index) {
  switch (index) {
    case kIconBlueDiamond: return Picture("diamond-blue.svg");
    case kIconGreenDiamond: return Picture("diamond-green.svg");
    case kIconRedCross: return Picture("cross-red.svg");
    case kIconGreenTick: return Picture("tick-green.svg");
    default: return QIcon();
  }
}

QIcon ToolPicture(TToolPicture picture) {
  switch (picture) {
    case TToolPicture::BlankPage: return Picture("page-blank.svg");
    case TToolPicture::OpenFolder: return Picture("folder-open.svg");
    case TToolPicture::FloppyDisk: return Picture("floppy-disk.svg");
  }
  return QIcon();
}

QIcon ProgramIcon() { return Picture("zentiq-traceroute.svg"); }
