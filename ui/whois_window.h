#pragma once
// The whois window: asks a regional internet registry's whois server about an IPv4 address and
// shows the answer. Reached by typing an address (Enter or "Try again"), by a hop double-click in
// the trace window (LookupAddress), or at start in whois-only mode ("-w" with a first argument).
// The query runs on the GUI thread; the anti-freeze keeps the windows alive while it waits, so
// handlers (a second lookup included) can run nested inside it.

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "ui/qt_anti_freeze.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAnswerView;
class TIdURI;
class TIdWhois;

// The memo's text for the answer about `name`: "WhoIs lookup for NAME:" and CR LF, then the answer
// with a CR inserted before every LF (also where a CR already precedes it), or "No information
// available!" in place of an empty answer. Built in one buffer of its exact size; the answer, moved
// in, is freed before it returns, so a large answer is never held more than twice.
std::string WhoisMemoText(const std::string& name, std::string answer);

class TFormWhoIs : public QWidget {
  Q_OBJECT
public:
  explicit TFormWhoIs(QWidget* parent = nullptr);
  ~TFormWhoIs() override;

  // Resolves the URI's host to its first IPv4 address and looks that up under the host's name;
  // a host that cannot be resolved gets the "Information" box.
  void LookupURI(const TIdURI& uri);
  // One whois query for `query` against the server selected in the list, shown under `shownName`.
  // The address box is left alone.
  void LookupAddress(const QString& query, const QString& shownName);

  // The whois client (port, read time limit); its Host is replaced from the list before each query.
  TIdWhois& WhoIs() { return *whois_; }

public slots:
  void ButtonTryAgainClick();
  void ButtonSaveAsClick();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormShow();
  void SetMemoText(std::string text);
  void SaveMemoLines(const QString& fileName) const;

  QLabel* Label3;
  QLineEdit* EditURL;
  TAnswerView* Memo;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton* ButtonTryAgain;
  QLabel* Label2;
  QPushButton* ButtonSaveAs;
  // Shared with a running query, which keeps the client alive even if the window goes first.
  std::shared_ptr<TIdWhois> whois_;
  TQtAntiFreeze IdAntiFreeze1;
  int lookupsRunning_ = 0;
};
