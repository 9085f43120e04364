/*
 * Keeps the address field's recent targets in a string list model that a completer on that field
 * reads. The completer is owned by this object, and this object by the field. Add puts the new
 * target in front and sends the whole list through SetTargets, which drops blanks and repeats and
 * caps the count. ShowAll opens the popup with an empty prefix.
 */
#include "ui/address_history.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>

TAddressHistory::TAddressHistory(QLineEdit* field)
    : QObject(field), field_(field), model_(new QStringListModel(this)), completer_(new QCompleter(model_, this)) {
  completer_->setObjectName("AddressCompleter");
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setModelSorting(QCompleter::UnsortedModel);  // most recent first
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setFilterMode(Qt::MatchContains);  // "debian" finds "http://debian.org/"
  completer_->setMaxVisibleItems(kMaxTargets);
  field_->setCompleter(completer_);
}

void TAddressHistory::Add(const QString& target) {
  QStringList targets = Targets();
  targets.prepend(target);
  SetTargets(targets);
}

void TAddressHistory::Clear() { model_->setStringList({}); }

QStringList TAddressHistory::Targets() const { return model_->stringList(); }

void TAddressHistory::SetTargets(const QStringList& targets) {
  QStringList kept;
  for (const QString& target : targets) {
    // The first occurrence wins and the comparison is exact. So ["b", "a", "b"] keeps ["b", "a"],
    // and since Add prepends, the older copy of a re-added target is the one dropped.
    if (target.trimmed().isEmpty() || kept.contains(target)) continue;
    kept << target;
    if (kept.size() == kMaxTargets) break;
  }
  model_->setStringList(kept);
}

void TAddressHistory::ShowAll() {
  if (model_->rowCount() == 0) return;
  // An empty prefix matches every entry, so complete() lists the whole history.
  completer_->setCompletionPrefix(QString());
  completer_->complete();
}
