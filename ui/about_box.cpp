#include "ui/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "support/installer.h"
#include "support/qt/control_text.h"
#include "support/qt/translate_component.h"
#include "support/qt/web_page.h"
#include "support/translate.h"
#include "support/version_info.h"
#include "ui/error_report.h"
#include "ui/memory_status.h"

namespace {

// Table name given to TranslateText for the texts composed at run time ("% Used" and "About").
constexpr const char* kStringTable = "STRING_TABLE";
// Edge in pixels of the square the icon is painted into; the paint box is one pixel larger each
// way.
constexpr int kIconSize = 32;

const char* const kLegalNotice =
    "This program is protected by copyright law.\n"
    "It is provided as is, without warranty of\n"
    "any kind. Trace only routes and query only\n"
    "servers you are allowed to examine.";

// Returns the same pointer, so a widget can be created and named in one expression.
template <class Component>
Component* Named(Component* component, const char* name) {
  component->setObjectName(name);
  return component;
}

// Paints the program's icon at its top-left corner whenever it is drawn.
class TPaintBox : public QWidget {
public:
  explicit TPaintBox(QWidget* parent) : QWidget(parent) { setFixedSize(kIconSize + 1, kIconSize + 1); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QApplication::windowIcon().paint(&painter, QRect(0, 0, kIconSize, kIconSize), Qt::AlignLeft | Qt::AlignTop);
  }
};

// A label whose run-time text replaces the placeholder "#" of the design.
QLabel* Placeholder(QWidget* parent, const char* name) { return Named(new QLabel("#", parent), name); }

}  // namespace

QString FormatKilobytes(std::uint64_t bytes, const QLocale& locale) {
  // Any remainder counts as a whole kilobyte: 1024 bytes give 1, 1025 give 1 + 1 = 2, and 0 gives
  // 0. With an English locale, 1073741824 bytes print as "1,048,576KB".
  const std::uint64_t kilobytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return locale.toString(static_cast<qulonglong>(kilobytes)) + QLatin1String("KB");
}

TFormAboutBox::TFormAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAboutBox");

  PageControl = Named(new QTabWidget(this), "PageControl");
  // The tab bar takes no keyboard focus, so the focus stays with the dialog's controls.
  PageControl->setFocusPolicy(Qt::NoFocus);
  auto* TabSheetAbout = Named(new QWidget, "TabSheetAbout");
  PageControl->addTab(TabSheetAbout, "About");

  auto* PaintBoxIcon = Named(new TPaintBox(TabSheetAbout), "PaintBoxIcon");
  PanelTitle = Placeholder(TabSheetAbout, "PanelTitle");
  PanelTitle->setMargin(2);
  PanelTitle->setMinimumWidth(265);

  auto* PanelDetails = Named(new QFrame(TabSheetAbout), "PanelDetails");
  PanelDetails->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  PanelDetails->setMinimumSize(265, 65);
  LabelComments = Placeholder(PanelDetails, "LabelComments");
  LabelCopyright = Placeholder(PanelDetails, "LabelCopyright");
  LabelHomePage = Placeholder(PanelDetails, "LabelHomePage");
  // Mouse events for the link label pass through eventFilter below, which turns a left click into
  // LabelHomePageClick.
  LabelHomePage->installEventFilter(this);
  auto* details = new QVBoxLayout(PanelDetails);
  details->setContentsMargins(6, 4, 6, 4);
  details->setSpacing(2);
  details->addWidget(LabelComments);
  details->addWidget(LabelCopyright);
  details->addWidget(LabelHomePage);

  auto* Memo = Named(new QPlainTextEdit(kLegalNotice, TabSheetAbout), "Memo");
  Memo->setReadOnly(true);
  Memo->setFocusPolicy(Qt::NoFocus);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setFrameStyle(QFrame::NoFrame);
  Memo->document()->setDocumentMargin(0);
  // Printed on the page rather than boxed: no frame, no background of its own.
  QPalette noticeColours = Memo->palette();
  noticeColours.setColor(QPalette::Base, Qt::transparent);
  Memo->setPalette(noticeColours);
  Memo->viewport()->setAutoFillBackground(false);
  // Big enough for every line of the notice (or of its translation, set later), whatever the font.
  const auto fitNotice = [Memo] {
    const QStringList lines = Memo->toPlainText().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, Memo->fontMetrics().horizontalAdvance(line));
    // The document margin was set to 0 above, so margins is 4. Four lines at a line spacing of 15
    // then give a height of 15 * 4 + 4 = 64.
    const int margins = 2 * static_cast<int>(Memo->document()->documentMargin()) + 4;
    Memo->setFixedSize(widest + margins, Memo->fontMetrics().lineSpacing() * static_cast<int>(lines.size()) + margins);
  };

  auto* Bevel = Named(new QFrame(TabSheetAbout), "Bevel");
  Bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  auto* Label6 = Named(new QLabel("Physical memory available to Linux:", TabSheetAbout), "Label6");
  auto* Label7 = Named(new QLabel("Memory usage:", TabSheetAbout), "Label7");
  LabelTotalPhys = Placeholder(TabSheetAbout, "LabelTotalPhys");
  LabelMemoryLoad = Placeholder(TabSheetAbout, "LabelMemoryLoad");
  LabelTotalPhys->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LabelMemoryLoad->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* page = new QGridLayout(TabSheetAbout);
  page->setContentsMargins(8, 8, 8, 8);
  page->setHorizontalSpacing(8);
  page->setVerticalSpacing(6);
  // The icon spans rows 0 and 1 beside the title and details, which share columns 1 and 2. The
  // notice and bevel run across all three columns. Each memory caption spans columns 0 and 1, with
  // its value in column 2.
  page->addWidget(PaintBoxIcon, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
  page->addWidget(PanelTitle, 0, 1, 1, 2);
  page->addWidget(PanelDetails, 1, 1, 1, 2);
  page->addWidget(Memo, 2, 0, 1, 3);
  page->addWidget(Bevel, 3, 0, 1, 3);
  page->addWidget(Label6, 4, 0, 1, 2);
  page->addWidget(LabelTotalPhys, 4, 2);
  page->addWidget(Label7, 5, 0, 1, 2);
  page->addWidget(LabelMemoryLoad, 5, 2);
  // Column 1 takes any extra width, and the empty row 6 takes any extra height, so the filled rows
  // stay packed at the top.
  page->setColumnStretch(1, 1);
  page->setRowStretch(6, 1);

  ButtonOK = Named(new QPushButton("OK", this), "ButtonOK");
  ButtonOK->setFixedSize(81, 25);
  ButtonOK->setDefault(true);
  // Accepting makes exec return Accepted, the one case in which ShowAboutBox returns true.
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ButtonOK);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  // A fixed-size frame, sized to its content.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TranslateComponent(this);
  // Runs after TranslateComponent, so the size is measured on the notice text that will actually
  // be shown.
  fitNotice();
}

void TFormAboutBox::ShowVersion(const TVersionInfo& version) {
  QFont bold = PanelTitle->font();
  bold.setBold(true);
  PanelTitle->setFont(bold);
  // The title is the application title, one space and the file version.
  PanelTitle->setText(FromText8(AppTitle() + " " + version.FileVersion()));
  LabelComments->setText(FromText8(version.Comments()));
  LabelCopyright->setText(FromText8(version.LegalCopyright()));
}

void TFormAboutBox::ShowHomePage(const QString& address) {
  LabelHomePage->setText(address);
  StyleLabelAsLink(LabelHomePage);
}

void TFormAboutBox::ShowMemory(const TMemoryStatus& memory) {
  LabelTotalPhys->setText(FormatKilobytes(memory.TotalPhys));
  // The translated text follows the number directly; no space is inserted between them.
  LabelMemoryLoad->setText(QString::number(memory.MemoryLoad) + FromText8(TranslateText("% Used", kStringTable)));
}

void TFormAboutBox::SetCaption() {
  // Reads the title label's current text, so the title must already be filled.
  setWindowTitle(FromText8(TranslateText("About", kStringTable)) + QLatin1Char(' ') + PanelTitle->text());
}

bool TFormAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release that lands inside the label counts. A press that is dragged off the
  // label before release opens nothing. The event is consumed here; everything else goes to the
  // base filter.
  if (watched == LabelHomePage && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      LabelHomePage->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    LabelHomePageClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFormAboutBox::LabelHomePageClick() {
  try {
    // If opening the page throws an Exception, it is reported with the about box as parent, and
    // the box stays open.
    OpenWebPage(ToText8(LabelHomePage->text()), this);
  } catch (const Exception& error) {
    ShowErrorReport(error, this);
  }
}

bool ShowAboutBox(QWidget* parent) {
  // The box has no owner in the object tree (it is released here), only a window to centre over.
  TFormAboutBox box(parent);
  box.ShowVersion(*OwnVersionInfo());
  box.ShowHomePage(FromText8(HomePageAddress()));
  box.ShowMemory(GlobalMemoryStatus());
  box.SetCaption();
  // Centred on the screen, not over the window that opened it.
  box.adjustSize();
  // adjustSize ran first, so rect() has the final size. Subtracting its centre from the screen's
  // available centre places the box in the middle. With no screen, the box keeps the position Qt
  // gives it.
  if (const QScreen* screen = box.screen()) box.move(screen->availableGeometry().center() - box.rect().center());
  return box.exec() == QDialog::Accepted;
}
