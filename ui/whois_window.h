#pragma once
// Stand-in for the whois window until the real one is merged: the main window and start-up need
// only this much of it.

#include <QString>
#include <QWidget>

class TFormWhoIs : public QWidget {
  Q_OBJECT
public:
  explicit TFormWhoIs(QWidget* parent = nullptr);
  void LookupAddress(const QString& query, const QString& shownName);
};
