#pragma once
// The targets traced from the address field, most recent first, offered back by the field: a
// completion list while typing (any part of an entry matches, letter case ignored) and the whole
// list on the Down key. Entries are the field's text as a trace rewrote it, so one target is one
// entry however it was typed.

#include <QObject>
#include <QStringList>

class QCompleter;
class QLineEdit;
class QStringListModel;

class TAddressHistory : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxTargets = 20;

  explicit TAddressHistory(QLineEdit* field);

  // `target` becomes the first entry (once: an older equal entry goes); the oldest beyond
  // kMaxTargets are dropped. Blank text is not kept.
  void Add(const QString& target);
  void Clear();
  QStringList Targets() const;
  // Entries as kept elsewhere (the settings file): blanks and repeats dropped, kMaxTargets at most.
  void SetTargets(const QStringList& targets);
  // Opens the whole list under the field (nothing when the history is empty).
  void ShowAll();
  QCompleter* Completer() const { return completer_; }

private:
  QLineEdit* field_;
  QStringListModel* model_;
  QCompleter* completer_;
};
