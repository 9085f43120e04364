#pragma once
// The whois window: asks a regional internet registry's whois server about an IPv4 address and
// shows the answer. After the three registries, the list's "Automatic" asks the IANA server and
// follows its referral to the registry that holds the address, naming the server that answered. Reached by typing an address (Enter or "Try again"), by a hop double-click in
// the trace window (LookupAddress), or at start in whois-only mode ("-w" with a first argument).
// The host lookup and the query run on threads of their own while the interface thread goes on
// handling events, so the windows never wait for the network, and handlers (a second lookup
// included) can run nested inside a lookup.

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "net/whois_referral.h"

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

// The list entry that follows referrals, after the three registries.
inline constexpr const char* kWhoisAutomaticEntry = "Automatic";
// What "Automatic" shows as the answer: a line naming the server that answered (and the one that
// referred to it), its answer, and why the chain stopped early when it did.
std::string AutomaticWhoisAnswer(const TWhoisFollowed& followed);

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

  // The whois client's settings (port, read time limit, answer limits); each query runs on a client
  // of its own made from them, with the Host selected in the list.
  TIdWhois& WhoIs() { return *whois_; }

  // The server chosen in the list, by name (remembered between starts); a name the list does not
  // hold leaves the choice as it is.
  QString ServerName() const;
  void SelectServer(const QString& name);

  // Where "Automatic" starts (the IANA server unless a test points it elsewhere).
  void SetAutomaticStart(const TWhoisServer& server) { automaticStart_ = server; }

public slots:
  void ButtonTryAgainClick();
  void ButtonSaveAsClick();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void DescribeControls();
  void FormShow();
  void SaveAs();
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
  std::shared_ptr<TIdWhois> whois_;
  bool lookupRunning_ = false;
  TWhoisServer automaticStart_{kWhoisIanaHost, kWhoisPort};
};
