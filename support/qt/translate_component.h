#pragma once
// Translation of live Qt windows from the process-wide translation table. The Qt object tree
// stands for ownership: a window's children are the components it owns.

#include <string>

class QObject;

// The class name of the first form (a top-level window or dialog; menus and pop-ups are not forms)
// on the way up from `component` itself through its parents; "Application" when there is none.
std::string SectionOf(const QObject* component);

// Replaces the texts of `component` and of every object it owns, in ownership order, with their
// translations in SectionOf(component). Throws ETranslateError for a broken octal escape in a
// translation; the text being translated then keeps its value.
void TranslateComponent(QObject* component);
