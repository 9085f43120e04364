// Both windows as assistive technology sees them: every control in the accessibility tree has a
// name and a description, and Tab reaches every control that takes the keyboard, in a cycle.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <set>

#include "qt_app_support.h"
#include "ui/trace_window.h"
#include "ui/whois_window.h"

namespace {

// A control: something the user acts on or reads as one (every widget the keyboard reaches, the
// tool bar's buttons, the status panels), shown on screen.
bool IsControl(const QWidget* widget) {
  if (!widget->isVisible()) return false;
  if (widget->focusPolicy() & Qt::TabFocus) return true;
  if (qobject_cast<const QToolButton*>(widget) && qobject_cast<const QToolBar*>(widget->parentWidget())) return true;
  return widget->objectName().startsWith("StatusPanel");
}

void Walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
  ASSERT_LT(depth, 30);
  visit(node);
  for (int i = 0; i < node->childCount(); ++i)
    if (QAccessibleInterface* child = node->child(i)) Walk(child, visit, depth + 1);
}

// Every control in `window`'s accessibility tree has a name and a description; returns the
// controls seen.
std::set<const QWidget*> ExpectDescribedControls(QWidget& window) {
  std::set<const QWidget*> seen;
  Walk(QAccessible::queryAccessibleInterface(&window), [&](QAccessibleInterface* node) {
    auto* widget = qobject_cast<const QWidget*>(node->object());
    if (!widget || !IsControl(widget)) return;
    seen.insert(widget);
    SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString());
    EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty());
    EXPECT_FALSE(node->text(QAccessible::Description).trimmed().isEmpty());
  });
  // The tree holds every control of the window.
  for (const QWidget* widget : window.findChildren<QWidget*>())
    if (IsControl(widget)) EXPECT_TRUE(seen.count(widget)) << widget->objectName().toStdString();
  return seen;
}

// The widgets Tab visits from `first` until it comes back to it.
std::set<const QWidget*> TabCycle(QWidget* first) {
  std::set<const QWidget*> visited;
  first->setFocus(Qt::TabFocusReason);
  for (int step = 0; step < 40; ++step) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (step > 0 && focus == first)) break;
    visited.insert(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  return visited;
}

std::set<const QWidget*> KeyboardControls(QWidget& window) {
  std::set<const QWidget*> controls;
  for (const QWidget* widget : window.findChildren<QWidget*>())
    if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) controls.insert(widget);
  return controls;
}

std::vector<std::string> Names(const std::set<const QWidget*>& widgets) {
  std::vector<std::string> names;
  for (const QWidget* widget : widgets) names.push_back(widget->objectName().toStdString());
  std::sort(names.begin(), names.end());
  return names;
}

void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

}  // namespace

TEST(Accessibility, EveryTraceWindowControlIsNamedDescribedAndInTheTabCycle) {
  TestApp();
  TFormTraceRoute window;
  ShowActive(window);
  const std::set<const QWidget*> controls = ExpectDescribedControls(window);
  // The tool bar's three buttons and Repeat, the address field, Trace, the table, the log, three
  // panels.
  EXPECT_EQ(controls.size(), 11u);
  // The tool bar's commands are in the File menu with their shortcuts; the tab control is no tab
  // stop, as designed.
  EXPECT_EQ(Names(TabCycle(window.EditURL)), Names(KeyboardControls(window)));
  EXPECT_EQ(Names(KeyboardControls(window)),
            std::vector<std::string>({"ButtonTrace", "EditURL", "ListBox", "ListView"}));
}

TEST(Accessibility, EveryWhoisWindowControlIsNamedDescribedAndInTheTabCycle) {
  TestApp();
  TFormWhoIs window;
  ShowActive(window);
  const std::set<const QWidget*> controls = ExpectDescribedControls(window);
  EXPECT_EQ(controls.size(), 5u);
  QWidget* address = window.findChild<QWidget*>("EditURL");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(Names(TabCycle(address)), Names(KeyboardControls(window)));
  EXPECT_EQ(Names(KeyboardControls(window)),
            std::vector<std::string>({"ButtonSaveAs", "ButtonTryAgain", "ComboBox1", "EditURL", "Memo"}));
}
