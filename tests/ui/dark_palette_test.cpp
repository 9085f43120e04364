// The log and the whois answer under light and dark palettes: the designed tooltip colours where
// the palette is light, readable colours where it is dark, also after the palette changes while
// the windows are open. Leaves screenshots of both windows under both palettes, and of the hop
// menu, in build/screenshots/ for looking at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>

#include "engine/name_server.h"
#include "qt_app_support.h"
#include "ui/answer_view.h"
#include "ui/note_colours.h"
#include "ui/result_icons.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"

using namespace uitest;

namespace {

const std::filesystem::path kShots = std::filesystem::path(ZT_BIN_DIR).parent_path() / "screenshots";

// WCAG's contrast ratio of two colours, 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}


class DarkPalette : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    PrimaryDnsServer = "198.18.0.53";
    light_ = QApplication::palette();
    std::filesystem::create_directories(kShots);
  }
  void TearDown() override { QApplication::setPalette(light_); }

  // Both windows with something in them.
  void Fill(TFormTraceRoute& trace, TFormWhoIs& whois) {
    trace.SetAddressText("http://198.18.9.9/");
    trace.RowChanged(1, {"1", "198.18.1.1", "r1.lab", "1ms", kIconGreenDiamond, kIconGreenTick}, true);
    trace.RowChanged(2, {"2", "198.18.1.2", "unknown", "2ms", kIconGreenDiamond, kIconRedCross}, true);
    trace.RowChanged(3, {"3", "198.18.9.9", "", "3ms", kIconBlueDiamond, kIconNone}, true);
    trace.LogLine({3, "Time out!"});
    trace.LogLine({4, "Finished Trace for 198.18.9.9"});
    whois.findChild<TAnswerView*>("Memo")->SetText8("WhoIs lookup for 198.18.1.1:\r\ninetnum: 198.18.0.0 - 198.19.255.255\r\nnetname: BENCHMARK");
    trace.show();
    whois.show();
    QApplication::processEvents();
  }
  static void Shoot(QWidget& widget, const std::string& name) {
    const std::string path = (kShots / name).string();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path))) << path;
  }

  QPalette light_;
};

QColor Shown(const QWidget* view, QPalette::ColorRole role) { return view->palette().color(QPalette::Active, role); }

}  // namespace

TEST_F(DarkPalette, TheLogAndTheAnswerKeepTheDesignedColoursInALightPaletteAndFollowADarkOne) {
  TFormTraceRoute trace;
  TFormWhoIs whois;
  Fill(trace, whois);
  const QWidget* log = trace.ListBox;
  const QWidget* memo = whois.findChild<TAnswerView*>("Memo");
  ASSERT_FALSE(IsDarkPalette(QApplication::palette()));
  for (const QWidget* view : {log, memo}) {
    EXPECT_EQ(Shown(view, QPalette::Base), QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(Shown(view, QPalette::Text), QApplication::palette().color(QPalette::ToolTipText));
  }
  Shoot(trace, "trace-window-light.png");
  Shoot(whois, "whois-window-light.png");

  // The desktop turns dark while the windows are open.
  QApplication::setPalette(DarkTheme());
  QApplication::processEvents();
  ASSERT_TRUE(IsDarkPalette(QApplication::palette()));
  for (const QWidget* view : {log, memo}) {
    SCOPED_TRACE(view->objectName().toStdString());
    EXPECT_EQ(Shown(view, QPalette::Base), DarkTheme().color(QPalette::Base));
    EXPECT_GE(Contrast(Shown(view, QPalette::Base), Shown(view, QPalette::Text)), 7.0);
    // Dark like the window around it, not a pale block in it.
    EXPECT_LT(Shown(view, QPalette::Base).lightness(), 100);
  }
  Shoot(trace, "trace-window-dark.png");
  Shoot(whois, "whois-window-dark.png");

  // And back.
  QApplication::setPalette(light_);
  QApplication::processEvents();
  EXPECT_EQ(Shown(log, QPalette::Base), light_.color(QPalette::ToolTipBase));
}

TEST_F(DarkPalette, ANewWindowUnderADarkPaletteStartsDark) {
  QApplication::setPalette(DarkTheme());
  TFormTraceRoute trace;
  TFormWhoIs whois;
  Fill(trace, whois);
  for (const QWidget* view : {static_cast<const QWidget*>(trace.ListBox), whois.findChild<const QWidget*>("Memo")})
    EXPECT_EQ(Shown(view, QPalette::Base), DarkTheme().color(QPalette::Base)) << view->objectName().toStdString();
  // The bold see-through label stays readable: at least 3:1, as large text needs.
  const QLabel* label = whois.findChild<QLabel*>("Label2");
  EXPECT_GE(Contrast(label->palette().color(QPalette::WindowText), whois.palette().color(QPalette::Window)), 3.0);
  QApplication::setPalette(light_);
  QApplication::processEvents();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QApplication::setPalette(DarkTheme());

  // The hop menu, open on the second row, for looking at.
  const QPoint row = trace.ListView->visualItemRect(trace.ListView->topLevelItem(1)).center();
  QContextMenuEvent request(QContextMenuEvent::Mouse, row, trace.ListView->viewport()->mapToGlobal(row));
  QApplication::sendEvent(trace.ListView->viewport(), &request);
  auto* menu = trace.findChild<QMenu*>("HopMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 2000));
  Shoot(*menu, "hop-menu-dark.png");
  menu->close();
}

// The strongest contrast of any opaque pixel of `icon` against `background`.
double IconContrast(const QIcon& icon, const QColor& background) {
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  double best = 1.0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 200) best = std::max(best, Contrast(pixel, background));
  return best;
}

TEST_F(DarkPalette, EveryPictureStandsOutFromTheBackgroundItIsShownOn) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QApplication::setPalette(dark ? DarkTheme() : light_);
    const QColor table = QApplication::palette().color(QPalette::Base);
    const QColor toolBar = QApplication::palette().color(QPalette::Window);
    for (int k : {kIconBlueDiamond, kIconGreenDiamond, kIconRedCross, kIconGreenTick})
      EXPECT_GE(IconContrast(ResultIcon(k), table), 3.0) << "result picture " << k;
    for (TToolPicture picture : {TToolPicture::BlankPage, TToolPicture::OpenFolder, TToolPicture::FloppyDisk})
      EXPECT_GE(IconContrast(ToolPicture(picture), toolBar), 3.0) << "tool picture " << static_cast<int>(picture);
  }
}
