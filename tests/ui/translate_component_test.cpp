// Translating live windows: one small window holding a widget of each kind, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

#include "qt_app_support.h"
#include "support/qt/control_text.h"
#include "support/qt/translate_component.h"
#include "support/translate.h"

namespace {

// Every test calls this first, because widgets can only be created once the test application
// exists.
QApplication& App() { return TestApp(); }

}  // namespace

// A form of its own class, as the program's windows are; its class name is the section.
class TFormSample : public QDialog {
  Q_OBJECT
public:
  // One widget of each translatable kind, each with known text. The plain combo's current index is
  // 1 so tests can check that the selection survives, and the editable combo's edit text is not
  // one of its items. Everything is parented to the dialog, which owns it.
  TFormSample() {
    setWindowTitle("Sample");
    label = new QLabel("Name:", this);
    label->setToolTip("Your name");
    button = new QPushButton("OK", this);
    check = new QCheckBox("Remember", this);
    edit = new QLineEdit("Type here", this);
    memo = new QTextEdit(this);
    memo->setPlainText("Line one\nLine two");
    panel = new QFrame(this);
    nested = new QLabel("Nested", panel);
    group = new QGroupBox("Options", this);
    combo = new QComboBox(this);
    combo->addItems({"Red", "Green", "Blue"});
    combo->setCurrentIndex(1);
    combo->setToolTip("Colour");
    editableCombo = new QComboBox(this);
    editableCombo->setEditable(true);
    editableCombo->addItems({"Red", "Green"});
    editableCombo->setEditText("Custom");
    tabs = new QTabWidget(this);
    tabs->addTab(new QLabel("Page text"), "About");
    tabs->addTab(new QWidget, "Details");
    tabs->setToolTip("Pages");
    tabBar = new QTabBar(this);
    tabBar->addTab("About");
    tree = new QTreeWidget(this);
    tree->setHeaderLabels({"Hop", "IP", "Host", "Time"});
    // The model is parented to the form and set on a QTreeView, so the header labels of a model
    // behind a plain view are covered too.
    model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({"Hop", "Host"});
    view = new QTreeView(this);
    view->setModel(model);
    menuBar = new QMenuBar(this);
    menu = menuBar->addMenu("File");
    menu->setToolTip("File commands");
    save = menu->addAction("Save");
    save->setToolTip("Save the table");
    open = menu->addAction("Open");
  }
  QLabel* label;
  QPushButton* button;
  QCheckBox* check;
  QLineEdit* edit;
  QTextEdit* memo;
  QFrame* panel;
  QLabel* nested;
  QGroupBox* group;
  QComboBox* combo;
  QComboBox* editableCombo;
  QTabWidget* tabs;
  QTabBar* tabBar;
  QTreeWidget* tree;
  QStandardItemModel* model;
  QTreeView* view;
  QMenuBar* menuBar;
  QMenu* menu;
  QAction* save;
  QAction* open;
};

namespace outer {
// Declared inside a namespace; SectionOf still gives its bare class name (see the section test).
class TFormScoped : public QWidget {
  Q_OBJECT
};
}  // namespace outer

namespace {

class TranslateComponentTest : public testing::Test {
protected:
  // TranslationTable is global, so it is cleared both before and after each test to keep loaded
  // text from leaking into other tests.
  void SetUp() override {
    App();
    TranslationTable().Clear();
  }
  void TearDown() override { TranslationTable().Clear(); }
  // A language text consists of "<//Name-" lines that start a section named after a form class,
  // followed by pairs of E= source and T= translation lines.
  static void Use(const std::string& file) { LoadLanguageText(file, TranslationTable()); }
};

// Compares texts as std::string by way of ToText8.
std::string S(const QString& text) { return ToText8(text); }

TEST_F(TranslateComponentTest, SectionIsTheFormClassOrApplication) {
  // SectionOf walks up to the owning form: nested widgets, the pop-up menu, its action and tab
  // pages all give the form's class. A parentless action and the application itself give
  // "Application".
  TFormSample form;
  EXPECT_EQ(SectionOf(&form), "TFormSample");
  EXPECT_EQ(SectionOf(form.nested), "TFormSample");
  EXPECT_EQ(SectionOf(form.menu), "TFormSample");  // a pop-up menu is no form of its own
  EXPECT_EQ(SectionOf(form.save), "TFormSample");
  EXPECT_EQ(SectionOf(form.tabs->widget(0)), "TFormSample");
  QAction loose("Loose");
  EXPECT_EQ(SectionOf(&loose), "Application");
  EXPECT_EQ(SectionOf(&App()), "Application");
  outer::TFormScoped scoped;
  QLabel inside(&scoped);
  EXPECT_EQ(SectionOf(&inside), "TFormScoped");
}

TEST_F(TranslateComponentTest, WithoutTranslationsEverythingStays) {
  TFormSample form;
  // With an empty table nothing changes, not even the combo's selection.
  TranslateComponent(&form);
  EXPECT_EQ(S(form.windowTitle()), "Sample");
  EXPECT_EQ(S(form.label->text()), "Name:");
  EXPECT_EQ(S(form.memo->toPlainText()), "Line one\nLine two");
  EXPECT_EQ(form.combo->currentIndex(), 1);
  EXPECT_EQ(S(form.tree->headerItem()->text(2)), "Host");
  EXPECT_EQ(S(form.menu->title()), "File");
}

TEST_F(TranslateComponentTest, EveryKindOfWidget) {
  // "E=ok" matches the button's "OK", so lookup ignores case. The memo entry is written with \r\n
  // although its plain text holds \n, because the memo is read back in CRLF form (see the
  // ControlText test). Escapes in T lines are decoded, as the expected label text shows.
  Use("<//TFormSample-\n"
      "E=Sample\nT=Beispiel\n"
      "E=Name:\nT=Name\\x3A (de)\n"
      "E=Your name\nT=Ihr Name\n"
      "E=ok\nT=Gut\n"
      "E=Remember\nT=Merken\n"
      "E=Type here\nT=Hier tippen\n"
      "E=Line one\\r\\nLine two\nT=Zeile eins\\r\\nZeile zwei\n"
      "E=Nested\nT=Verschachtelt\n"
      "E=Options\nT=Optionen\n"
      "E=Red\nT=Rot\nE=Green\nT=Gr\\xfcn\nE=Blue\nT=Blau\nE=Colour\nT=Farbe\n"
      "E=Custom\nT=Eigen\n"
      "E=About\nT=Info\nE=Details\nT=Einzelheiten\nE=Pages\nT=Seiten\nE=Page text\nT=Seitentext\n"
      "E=Hop\nT=Sprung\nE=Host\nT=Rechner\nE=Time\nT=Zeit\n"
      "E=File\nT=Datei\nE=File commands\nT=Dateibefehle\n"
      "E=Save\nT=Speichern\nE=Save the table\nT=Tabelle speichern\nE=Open\nT=\\326ffnen\n");
  TFormSample form;
  TranslateComponent(&form);
  EXPECT_EQ(S(form.windowTitle()), "Beispiel");
  EXPECT_EQ(S(form.label->text()), "Name: (de)");
  EXPECT_EQ(S(form.label->toolTip()), "Ihr Name");
  EXPECT_EQ(S(form.button->text()), "Gut");
  EXPECT_EQ(S(form.check->text()), "Merken");
  EXPECT_EQ(S(form.edit->text()), "Hier tippen");
  EXPECT_EQ(S(form.memo->toPlainText()), "Zeile eins\nZeile zwei");
  EXPECT_EQ(S(form.nested->text()), "Verschachtelt");
  EXPECT_EQ(S(form.group->title()), "Optionen");
  // The list is translated entry by entry and the selection stays.
  EXPECT_EQ(S(form.combo->itemText(0)), "Rot");
  EXPECT_EQ(form.combo->itemText(1), QString::fromUtf8("Gr\u00fcn"));
  EXPECT_EQ(S(form.combo->itemText(2)), "Blau");
  EXPECT_EQ(form.combo->currentIndex(), 1);
  EXPECT_EQ(form.combo->currentText(), QString::fromUtf8("Gr\u00fcn"));
  EXPECT_EQ(S(form.combo->toolTip()), "Farbe");
  // In the editable combo, both the edit text and the list items are translated.
  EXPECT_EQ(S(form.editableCombo->currentText()), "Eigen");
  EXPECT_EQ(S(form.editableCombo->itemText(0)), "Rot");
  EXPECT_EQ(S(form.tabs->tabText(0)), "Info");
  EXPECT_EQ(S(form.tabs->tabText(1)), "Einzelheiten");
  EXPECT_EQ(S(form.tabs->toolTip()), "Seiten");
  EXPECT_EQ(S(static_cast<QLabel*>(form.tabs->widget(0))->text()), "Seitentext");
  EXPECT_EQ(S(form.tabBar->tabText(0)), "Info");
  EXPECT_EQ(S(form.tree->headerItem()->text(0)), "Sprung");
  // "IP" has no entry, so it keeps its source text.
  EXPECT_EQ(S(form.tree->headerItem()->text(1)), "IP");
  EXPECT_EQ(S(form.tree->headerItem()->text(2)), "Rechner");
  EXPECT_EQ(S(form.tree->headerItem()->text(3)), "Zeit");
  EXPECT_EQ(S(form.model->headerData(0, Qt::Horizontal).toString()), "Sprung");
  EXPECT_EQ(S(form.model->headerData(1, Qt::Horizontal).toString()), "Rechner");
  EXPECT_EQ(S(form.menu->title()), "Datei");
  EXPECT_EQ(S(form.menu->toolTip()), "Dateibefehle");
  EXPECT_EQ(S(form.save->text()), "Speichern");
  EXPECT_EQ(S(form.save->toolTip()), "Tabelle speichern");
  // An action without a tool tip of its own shows its translated caption.
  EXPECT_EQ(form.open->text(), QString::fromUtf8("\u00d6ffnen"));
  EXPECT_EQ(form.open->toolTip(), QString::fromUtf8("\u00d6ffnen"));
}

// Each text is looked up once: a translation that is itself a source text is not followed.
TEST_F(TranslateComponentTest, EachTextIsTranslatedOnce) {
  // Each translation here is itself a source text that would map to "Wrong".
  Use("<//TFormSample-\nE=About\nT=Info\nE=Info\nT=Wrong\nE=File\nT=Datei\nE=Datei\nT=Wrong\n"
      "E=Red\nT=Rot\nE=Rot\nT=Wrong\nE=Custom\nT=Eigen\nE=Eigen\nT=Wrong\n");
  TFormSample form;
  TranslateComponent(&form);
  EXPECT_EQ(S(form.tabs->tabText(0)), "Info");
  EXPECT_EQ(S(form.menu->title()), "Datei");
  // The menu's own action carries the same title and is not translated a second time into "Wrong".
  EXPECT_EQ(S(form.menu->menuAction()->text()), "Datei");
  EXPECT_EQ(S(form.combo->itemText(0)), "Rot");
  EXPECT_EQ(S(form.editableCombo->currentText()), "Eigen");
  // Translating again looks up the translated texts.
  TranslateComponent(&form);
  EXPECT_EQ(S(form.tabs->tabText(0)), "Wrong");
}

TEST_F(TranslateComponentTest, OnlyTheFormsOwnSectionCounts) {
  // The other two sections hold an entry for "OK" but are ignored. panel->parentWidget() is the
  // form itself, so the form's own section applies.
  Use("<//TFormOther-\nE=OK\nT=Wrong\n<//Application-\nE=OK\nT=Wrong\n<//TFormSample-\nE=Remember\nT=Merken\n");
  TFormSample form;
  TranslateComponent(form.panel->parentWidget());
  EXPECT_EQ(S(form.button->text()), "OK");
  EXPECT_EQ(S(form.check->text()), "Merken");
}

TEST_F(TranslateComponentTest, TranslatingAPartUsesTheFormsSection) {
  Use("<//TFormSample-\nE=Nested\nT=Verschachtelt\nE=Sample\nT=Beispiel\n");
  TFormSample form;
  // Translating only the panel still uses the form's section, but it reaches only the panel and
  // the widgets under it.
  TranslateComponent(form.panel);
  EXPECT_EQ(S(form.nested->text()), "Verschachtelt");
  EXPECT_EQ(S(form.windowTitle()), "Sample");  // only the part and what it owns
}

TEST_F(TranslateComponentTest, ApplicationTitleAndLooseActions) {
  Use("<//Application-\nE=Zentiq TraceRoute\nT=Zentiq Routenverfolgung\nE=Loose\nT=Lose\n");
  QGuiApplication::setApplicationDisplayName("Zentiq TraceRoute");
  auto action = std::make_unique<QAction>("Loose");
  // Translating the application changes its display name from the Application section. A loose
  // action is looked up in that same section.
  TranslateComponent(&App());
  TranslateComponent(action.get());
  EXPECT_EQ(S(QGuiApplication::applicationDisplayName()), "Zentiq Routenverfolgung");
  EXPECT_EQ(S(action->text()), "Lose");
  // Resets the global display name so later tests do not see the translated one.
  QGuiApplication::setApplicationDisplayName(QString());
}

TEST_F(TranslateComponentTest, BrokenEscapeStopsWithTheErrorAndKeepsTheText) {
  // The T line holds an escape too large for one character, so TranslateComponent throws
  // ETranslateError and the label keeps its source text.
  Use("<//TFormSample-\nE=Name:\nT=\\777\n");
  TFormSample form;
  try {
    TranslateComponent(&form);
    ADD_FAILURE() << "no error";
  } catch (const ETranslateError& error) {
    EXPECT_STREQ(error.what(), "Numeric constant too large.");
  }
  EXPECT_EQ(S(form.label->text()), "Name:");
}

TEST(ControlText, ReadsAndWritesEachKind) {
  App();
  QTextEdit memo;
  // A QTextEdit stores LF line ends; GetControlText gives CRLF back.
  SetControlText(&memo, "a\r\nb\r\nc");
  EXPECT_EQ(memo.toPlainText(), "a\nb\nc");
  EXPECT_EQ(GetControlText(&memo), "a\r\nb\r\nc");
  QLabel label;
  // Text that is not valid UTF-8 is decoded byte by byte, valid UTF-8 is decoded as UTF-8, and
  // either way GetControlText returns UTF-8.
  SetControlText(&label, "\xc4rger");  // not UTF-8: one character per byte
  EXPECT_EQ(label.text(), QString::fromUtf8("\u00c4rger"));
  SetControlText(&label, "\xc3\x84rger");  // UTF-8
  EXPECT_EQ(label.text(), QString::fromUtf8("\u00c4rger"));
  EXPECT_EQ(GetControlText(&label), "\xc3\x84rger");
  // Not UTF-8: the Windows "ANSI" code page, whose quotes, dashes and euro sign show as such; its
  // five undefined bytes keep their own code.
  SetControlText(&label, "Don\x92t \x96 5 \x80 \x9a\x9f\x81\x8d\x8f\x90\x9d \xa9\xff");
  EXPECT_EQ(label.text(), QString::fromUtf8("Don\u2019t \u2013 5 \u20ac \u0161\u0178\u0081\u008d\u008f\u0090\u009d \u00a9\u00ff"));
  EXPECT_EQ(GetControlText(&label), "Don\u2019t \u2013 5 \u20ac \u0161\u0178\u0081\u008d\u008f\u0090\u009d \u00a9\u00ff");
  QWidget panel;
  // A plain QWidget's text is its window title. A null widget reads as empty text.
  SetControlText(&panel, "Panel");
  EXPECT_EQ(panel.windowTitle(), "Panel");
  EXPECT_EQ(GetControlText(&panel), "Panel");
  EXPECT_EQ(GetControlText(nullptr), "");
}

TEST(StyleLabelAsLink, BlueBoldUnderlinedHandAndBracketedHint) {
  App();
  QLabel label("http://zentiq.example/");
  label.setToolTip("design hint");
  QFont font = label.font();
  font.setItalic(true);
  label.setFont(font);
  // Colour, bold, underline and the hand cursor are applied while other font bits such as italic
  // stay. The tool tip is replaced by the label's text in brackets, which drops the earlier hint,
  // and the label text itself is unchanged.
  StyleLabelAsLink(&label);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_TRUE(label.font().bold());
  EXPECT_TRUE(label.font().underline());
  EXPECT_TRUE(label.font().italic());  // other style bits kept
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label.toolTip(), "[http://zentiq.example/]");
  EXPECT_EQ(label.text(), "http://zentiq.example/");

  QLabel bold("x");
  QFont boldFont = bold.font();
  boldFont.setBold(true);
  bold.setFont(boldFont);
  // A font that is already bold stays bold and still gains the underline.
  StyleLabelAsLink(&bold);
  EXPECT_TRUE(bold.font().bold());
  EXPECT_TRUE(bold.font().underline());
  EXPECT_EQ(bold.toolTip(), "[x]");
  // Rendered offscreen, the text is drawn in pure blue.
  bold.resize(40, 20);
  const QImage image = bold.grab().toImage();
  bool blue = false;
  for (int y = 0; y < image.height() && !blue; ++y)
    for (int x = 0; x < image.width() && !blue; ++x) blue = image.pixelColor(x, y) == QColor(0, 0, 255);
  EXPECT_TRUE(blue);
}

}  // namespace

#include "translate_component_test.moc"
