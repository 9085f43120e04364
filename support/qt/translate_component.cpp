#include "support/qt/translate_component.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include "support/qt/control_text.h"
#include "support/translate.h"

namespace {

bool IsForm(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  if (!widget || !widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type != Qt::Popup && type != Qt::ToolTip && !qobject_cast<const QMenu*>(widget);
}

std::string ClassName(const QObject* object) {
  std::string name = object->metaObject()->className();
  const size_t scope = name.rfind("::");
  return scope == std::string::npos ? name : name.substr(scope + 2);
}

class Translator {
public:
  explicit Translator(std::string section) : section_(std::move(section)) {}

  QString Text(const QString& text) const {
    return FromText8(TranslateText(ToText8(text), section_));
  }

  void ControlTextAndHint(QWidget* control) const {
    const std::string text = GetControlText(control);
    const std::string translated = TranslateText(text, section_);
    // Writing an unchanged text would still reset an edit box's cursor and undo history.
    if (translated != text) SetControlText(control, translated);
    control->setToolTip(Text(control->toolTip()));
  }

  void Combo(QComboBox* combo) const {
    const int selected = combo->currentIndex();
    const std::string text = TranslateText(GetControlText(combo), section_);
    combo->setToolTip(Text(combo->toolTip()));
    for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, Text(combo->itemText(i)));
    if (combo->currentIndex() != selected) combo->setCurrentIndex(selected);
    // Qt rewrites an edit field from the selected entry, so its own text goes in last; a plain
    // drop-down list shows the selected entry, translated above.
    if (combo->isEditable()) SetControlText(combo, text);
  }

  void Tabs(QWidget* control, QTabBar* bar) const {
    ControlTextAndHint(control);
    for (int i = 0; i < bar->count(); ++i) bar->setTabText(i, Text(bar->tabText(i)));
  }

  void Columns(QAbstractItemView* view) const {
    ControlTextAndHint(view);
    QAbstractItemModel* model = view->model();
    if (!model) return;
    for (int column = 0; column < model->columnCount(); ++column) {
      const QString title = model->headerData(column, Qt::Horizontal).toString();
      model->setHeaderData(column, Qt::Horizontal, Text(title));
    }
  }

  void Menu(QMenu* menu) const {
    menu->setTitle(Text(menu->title()));
    menu->setToolTip(Text(menu->toolTip()));
  }

  void Action(QAction* action) const {
    // Without a tool tip of its own an action shows its caption as one; that follows the
    // translated caption by itself and must not become a fixed tool tip.
    QAction derived(action->text());
    const bool ownToolTip = action->toolTip() != derived.toolTip();
    action->setText(Text(action->text()));
    if (ownToolTip) action->setToolTip(Text(action->toolTip()));
  }

private:
  std::string section_;
};

// Parts a composite widget makes for itself: they are not components of the window, and their
// texts are the composite's own (already handled above).
bool IsInnerPart(const QObject* owner, const QObject* child) {
  if (qobject_cast<const QComboBox*>(owner)) return true;
  if (auto* tabs = qobject_cast<const QTabWidget*>(owner)) return child == tabs->tabBar();
  if (auto* menu = qobject_cast<const QMenu*>(owner)) return child == menu->menuAction();
  return false;
}

void TranslateOne(QObject* component, const Translator& translator) {
  if (qobject_cast<QCoreApplication*>(component)) {
    QGuiApplication::setApplicationDisplayName(translator.Text(QGuiApplication::applicationDisplayName()));
  } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
    translator.Combo(combo);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
    translator.Tabs(tabs, tabs->tabBar());
  } else if (auto* bar = qobject_cast<QTabBar*>(component)) {
    translator.Tabs(bar, bar);
  } else if (auto* tree = qobject_cast<QTreeView*>(component)) {
    translator.Columns(tree);
  } else if (auto* table = qobject_cast<QTableView*>(component)) {
    translator.Columns(table);
  } else if (auto* menu = qobject_cast<QMenu*>(component)) {
    translator.Menu(menu);
  } else if (auto* control = qobject_cast<QWidget*>(component)) {
    translator.ControlTextAndHint(control);
  } else if (auto* action = qobject_cast<QAction*>(component)) {
    translator.Action(action);
  }
}

}  // namespace

std::string SectionOf(const QObject* component) {
  for (const QObject* object = component; object; object = object->parent())
    if (IsForm(object)) return ClassName(object);
  return "Application";
}

void TranslateComponent(QObject* component) {
  if (!component) return;
  TranslateOne(component, Translator(SectionOf(component)));
  // A copy: translation never adds or removes children, but the list must not move under us.
  const QObjectList children = component->children();
  for (QObject* child : children)
    if (!IsInnerPart(component, child)) TranslateComponent(child);
}
