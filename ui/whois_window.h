#pragma once
// The whois window: asks a regional internet registry's whois server about an IPv4 address and
// shows the answer. Reached by typing an address (Enter or "Try again"), by a hop double-click in
// the trace window (LookupAddress), or at start in whois-only mode ("-w" with a first argument).
// The host lookup and the query run on threads of their own while the interface thread goes on
// handling events, so the windows never wait for the network, and handlers (a second lookup
// included) can run nested inside a lookup.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>


class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TIdURI;
class TIdWhois;

// The answer as the window shows it: a CR inserted before every LF (also where a CR already
// precedes it), and "No information available!" in place of an empty answer.
std::string WhoisAnswerText(const std::string& answer);

// The lines a memo shows for an 8-bit text: a line ends at LF, and the CRs just before an LF belong
// to the line end, so LF, CR LF and CR CR LF all end one line. A trailing line end opens no line.
QStringList MemoLines(const std::string& text);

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
  void SetMemoText(const std::string& text);
  void SaveMemoLines(const QString& fileName) const;

  QLabel* Label3;
  QLineEdit* EditURL;
  QPlainTextEdit* Memo;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton* ButtonTryAgain;
  QLabel* Label2;
  QPushButton* ButtonSaveAs;
  std::shared_ptr<TIdWhois> whois_;
  bool lookupRunning_ = false;
};
