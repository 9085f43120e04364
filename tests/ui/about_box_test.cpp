// The about box, offscreen. This test program carries the version block the desktop program
// carries, so the box reads the program's own version data.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qt_app_support.h"
#include "support/installer.h"
#include "support/qt/web_page.h"
#include "support/translate.h"
#include "support/version_info.h"
#include "tests/temp_folder.h"
#include "ui/about_box.h"
#include "ui/memory_status.h"

namespace {

using uitest::BrowserStandIn;

// What the modal box showed, read while it was open.
struct SeenBox {
  // Plain copies of what the open dialog showed, because the dialog is gone once ShowAboutBox
  // returns; ShowAndRead's callback fills every field.
  QString caption, title, comments, copyright, homePage, homePageHint, totalPhys, memoryLoad, tab, ok, memoryLabel,
      notice;
  bool titleBold = false;
  // Counts icon pixels that are not fully transparent and differ from the window background
  // colour, so an icon that paints nothing, or only the background, counts 0.
  int iconPixels = 0;
};

// Shows the box through ShowAboutBox, reads it, and closes it with OK (or Escape).
bool ShowAndRead(SeenBox& seen, bool pressOk = true) {
  // OnNextModal's callback runs while the modal box is open, so all reads happen before it is
  // closed; seen is captured by reference, so the values land in the caller's struct.
  OnNextModal([&seen, pressOk](QWidget* dialog) {
    auto text = [dialog](const char* name) { return dialog->findChild<QLabel*>(name)->text(); };
    seen.caption = dialog->windowTitle();
    seen.title = text("PanelTitle");
    seen.titleBold = dialog->findChild<QLabel*>("PanelTitle")->font().bold();
    seen.comments = text("LabelComments");
    seen.copyright = text("LabelCopyright");
    seen.homePage = text("LabelHomePage");
    seen.homePageHint = dialog->findChild<QLabel*>("LabelHomePage")->toolTip();
    seen.totalPhys = text("LabelTotalPhys");
    seen.memoryLoad = text("LabelMemoryLoad");
    seen.memoryLabel = text("Label7");
    seen.tab = dialog->findChild<QTabWidget*>("PageControl")->tabText(0);
    seen.ok = dialog->findChild<QPushButton*>("ButtonOK")->text();
    seen.notice = dialog->findChild<QPlainTextEdit*>("Memo")->toPlainText();
    const QImage icon = dialog->findChild<QWidget*>("PaintBoxIcon")->grab().toImage();
    // Each pixel adds one when its alpha is above 0 and its RGBA differs from the palette's Window
    // colour; the first test needs more than 100 such pixels.
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) seen.iconPixels += qAlpha(icon.pixel(x, y)) > 0 && icon.pixel(x, y) != dialog->palette().color(QPalette::Window).rgba();
    // OK and Escape are the two ways out, and ShowAboutBox's result tells them apart: true after
    // OK, false after Escape, as the first test checks.
    if (pressOk) {
      dialog->findChild<QPushButton*>("ButtonOK")->click();
    } else {
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  return ShowAboutBox();
}

// Reads a whole text file as one string; a file that cannot be opened gives an empty string, which
// ParseMemInfo rejects.
std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class AboutBoxTest : public testing::Test {
protected:
  // The translation table is cleared before and after each test, so a language file loaded by one
  // test cannot change the texts another test expects.
  void SetUp() override {
    TestApp();
    TranslationTable().Clear();
  }
  void TearDown() override { TranslationTable().Clear(); }
};

TEST_F(AboutBoxTest, ShowsVersionDataHomePageAndTheMachinesMemory) {
  SeenBox seen;
  EXPECT_TRUE(ShowAndRead(seen));
  // The title is the application title and the version from the program's own version block,
  // joined by one space.
  EXPECT_EQ(seen.title, "Zentiq TraceRoute 1.0.5.5");
  EXPECT_TRUE(seen.titleBold);
  EXPECT_EQ(seen.caption, "About Zentiq TraceRoute 1.0.5.5");
  EXPECT_EQ(seen.comments, "Multithreaded Trace/Whois Utility");
  EXPECT_EQ(seen.copyright, QString::fromStdString(OwnVersionInfo()->LegalCopyright()));
  EXPECT_FALSE(seen.copyright.isEmpty());
  EXPECT_EQ(seen.homePage, QString::fromStdString(HomePageAddress()));
  // The home page label's tooltip is its address in square brackets.
  EXPECT_EQ(seen.homePageHint, "[" + seen.homePage + "]");
  EXPECT_EQ(seen.tab, "About");
  EXPECT_EQ(seen.ok, "OK");
  EXPECT_GT(seen.iconPixels, 100);

  // The real total, not capped to 32 bits, and the load as a percentage.
  const auto memory = ParseMemInfo(ReadFile("/proc/meminfo"));
  ASSERT_TRUE(memory);
  EXPECT_EQ(seen.totalPhys, FormatKilobytes(memory->TotalPhys));
  // The load label must be a whole number followed by "% Used", for example "42% Used"; the number
  // is then checked to be at most 100.
  const QRegularExpressionMatch load = QRegularExpression("^(\\d+)% Used$").match(seen.memoryLoad);
  ASSERT_TRUE(load.hasMatch()) << seen.memoryLoad.toStdString();
  EXPECT_LE(load.captured(1).toInt(), 100);

  EXPECT_FALSE(ShowAndRead(seen, false));  // closed without OK
}

TEST_F(AboutBoxTest, TranslatedFromTheLanguageFileButNeverTheTitleLine) {
  TempFolder folder;
  {
    std::ofstream lang(folder / "lang.txt", std::ios::binary);
    // Each entry pairs an E= line, the English text, with a T= line, its translation, under a
    // section header; the doubled backslashes put literal escape sequences into the file, and the
    // title and comment entries carry translations the box must not use.
    lang << "; German\r\n"
            "<//STRING_TABLE-strings>\r\n"
            "E=About\r\nT=Info\r\n"
            "E=% Used\r\nT=% belegt\r\n"
            "<//TFormAboutBox-about box>\r\n"
            "E=about\r\nT=\\xdcber\r\n"
            "E=OK\r\nT=Gut\r\n"
            "E=Memory usage:\r\nT=Speicherbelegung:\r\n"
            "E=Zentiq TraceRoute 1.0.5.5\r\nT=Not a title\r\n"
            "E=Multithreaded Trace/Whois Utility\r\nT=Not the comment\r\n"
            "E=This program is protected by copyright law.\\r\\nIt is provided as is, without warranty of"
            "\\r\\nany kind. Trace only routes and query only\\r\\nservers you are allowed to examine.\r\n"
            "T=Urheberrechtlich geschützt.\\nOhne Gewähr.\r\n";
  }
  LoadLanguageFile(folder / "lang.txt");
  SeenBox seen;
  ShowAndRead(seen);
  // The caption's word comes from the string-table entry, About to Info, while the version part
  // after it is left as it is.
  EXPECT_EQ(seen.caption, "Info Zentiq TraceRoute 1.0.5.5");
  // The version texts arrive after the translation.
  EXPECT_EQ(seen.title, "Zentiq TraceRoute 1.0.5.5");
  EXPECT_EQ(seen.comments, "Multithreaded Trace/Whois Utility");
  EXPECT_TRUE(seen.memoryLoad.endsWith("% belegt")) << seen.memoryLoad.toStdString();
  // The form section's entry is written "about" in lower case, yet the tab, shown as "About"
  // untranslated, takes its translation; the file's \xdc escape comes out as that single Latin-1
  // character.
  EXPECT_EQ(seen.tab, QString::fromLatin1("\xdc") + "ber");
  EXPECT_EQ(seen.ok, "Gut");
  EXPECT_EQ(seen.memoryLabel, "Speicherbelegung:");
  // The English text in the file writes its line breaks as \r\n escapes while the translation uses
  // \n, and the memo shows plain newlines.
  EXPECT_EQ(seen.notice, "Urheberrechtlich geschützt.\nOhne Gewähr.");
}

TEST_F(AboutBoxTest, WithoutVersionDataTheTitleIsTheApplicationTitleAndABlank) {
  TFormAboutBox box;
  // A version block read from a path that does not exist gives empty version texts, so the title
  // and caption end in the blank that would come before the version.
  box.ShowVersion(TVersionInfo("/nonexistent/program"));
  box.SetCaption();
  EXPECT_EQ(box.findChild<QLabel*>("PanelTitle")->text(), "Zentiq TraceRoute ");
  EXPECT_EQ(box.findChild<QLabel*>("LabelComments")->text(), "");
  EXPECT_EQ(box.findChild<QLabel*>("LabelCopyright")->text(), "");
  EXPECT_EQ(box.windowTitle(), "About Zentiq TraceRoute ");
}

TEST_F(AboutBoxTest, HomePageLinkOpensThroughTheDesktop) {
  BrowserStandIn browser;
  QDesktopServices::setUrlHandler("http", &browser, "Open");
  SetConnectionTest([] { return true; });
  TFormAboutBox box;
  auto* link = box.findChild<QLabel*>("LabelHomePage");
  // A tooltip set beforehand must be replaced, because ShowHomePage sets it to the bracketed
  // address.
  link->setToolTip("design hint");
  box.ShowHomePage("http://zentiq.example/traceroute/");
  EXPECT_EQ(link->toolTip(), "[http://zentiq.example/traceroute/]");
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(link->font().underline());
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(browser.opened, std::vector<std::string>{"http://zentiq.example/traceroute/"});
  QDesktopServices::unsetUrlHandler("http");
  SetConnectionTest(nullptr);
}

// Bytes are divided by 1024 and rounded up, then grouped by the locale: 1025 gives 2KB, 1000000
// gives 977KB (976.56 rounded up), and UINT64_MAX gives exactly 2^54 KB with no overflow; German
// groups with a dot.
TEST(FormatKilobytes, RoundsUpAndGroupsWithTheLocalesSeparator) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0KB"},
      {1, "1KB"},
      {1024, "1KB"},
      {1025, "2KB"},
      {1000 * 1024, "1,000KB"},
      {1000 * 1024 + 1, "1,001KB"},
      {1000000, "977KB"},
      {536870912, "524,288KB"},
      {536870912 + 1, "524,289KB"},
      {8ull << 30, "8,388,608KB"},  // above 32 bits: no cap
      {(8ull << 30) + 1, "8,388,609KB"},
      {UINT64_MAX, "18,014,398,509,481,984KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatKilobytes(c.bytes, english), c.shown) << c.bytes;
  EXPECT_EQ(FormatKilobytes(536870912, QLocale(QLocale::German, QLocale::Germany)), "524.288KB");
}

TEST(ParseMemInfo, TotalAvailableAndLoad) {
  const auto sixtyFour = ParseMemInfo(
      "MemTotal:       67108864 kB\nMemFree:         1000000 kB\nMemAvailable:   16777216 kB\nBuffers: 1 kB\n");
  ASSERT_TRUE(sixtyFour);
  EXPECT_EQ(sixtyFour->TotalPhys, 64ull << 30);
  EXPECT_EQ(sixtyFour->AvailPhys, 16ull << 30);
  // 75 follows from 16 GiB available out of a 64 GiB total: 100 - 100*16/64.
  EXPECT_EQ(sixtyFour->MemoryLoad, 75u);

  // An old kernel without MemAvailable: free memory stands in for it.
  const auto old = ParseMemInfo("MemTotal: 1000 kB\nMemFree: 333 kB\n");
  ASSERT_TRUE(old);
  // 333 kB free out of 1000 kB leaves 66.7% used, which is reported as 67.
  EXPECT_EQ(old->MemoryLoad, 67u);

  // These are rejected: empty input, no MemTotal line, a zero total, a total that is not a number,
  // and a total too large for 64 bits.
  EXPECT_FALSE(ParseMemInfo(""));
  EXPECT_FALSE(ParseMemInfo("MemFree: 1 kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotal: 0 kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotal: lots kB\n"));
  EXPECT_FALSE(ParseMemInfo("MemTotal: 99999999999999999999 kB\n"));
  // A MemTotalX line is not taken for MemTotal, and available memory above the total gives a load
  // of 0 rather than a negative or wrapped value.
  const auto overfull = ParseMemInfo("MemTotalX: 5 kB\nMemTotal: 100 kB\nMemAvailable: 500 kB\n");
  ASSERT_TRUE(overfull);
  EXPECT_EQ(overfull->TotalPhys, 100u * 1024);
  EXPECT_EQ(overfull->MemoryLoad, 0u);
}

TEST(GlobalMemoryStatus, ReportsThisMachine) {
  // Only ranges are checked, because this machine's real numbers are not known in advance.
  const TMemoryStatus status = GlobalMemoryStatus();
  EXPECT_GT(status.TotalPhys, 0u);
  EXPECT_LE(status.AvailPhys, status.TotalPhys);
  EXPECT_LE(status.MemoryLoad, 100u);
}

}  // namespace

