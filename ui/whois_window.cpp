#include "ui/whois_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <optional>

#include "net/cancel_signal.h"
#include "net/stack.h"
#include "net/whois.h"
#include "support/command_line.h"
#include "support/qt/control_text.h"
#include "support/uri.h"
#include "ui/answer_view.h"
#include "ui/error_report.h"
#include "ui/note_colours.h"
#include "ui/off_interface_thread.h"
#include "ui/window_caption.h"

namespace {

// The designed geometry at 96 dpi; Qt scales it with the screen.
constexpr int kClientWidth = 495, kClientHeight = 311;
// The window frame may not shrink below 486 x 200; the frame took 8 x 27 of that.
constexpr int kMinClientWidth = 478, kMinClientHeight = 173;
constexpr int kDesignedLeft = 311, kDesignedTop = 322;
// Opacity while the mouse is over the see-through label, out of 255.
constexpr double kSeeThroughOpacity = 50.0 / 255.0;

constexpr int kReadTimeout = 5000;
constexpr size_t kSavePieceSize = 64 * 1024;

// Components carry their design names, so a test (or a style sheet) can find them.
template <class Component>
Component* Named(Component* component, const char* name) {
  component->setObjectName(name);
  return component;
}

// The see-through label is pure blue, as designed, where the palette is light; pure blue on a dark
// theme's grey is hard to read, so a light blue stands in there.
void ColourSeeThroughLabel(QLabel* label) {
  QPalette colours = label->palette();
  const bool dark = IsDarkPalette(QApplication::palette(label));
  colours.setColor(QPalette::WindowText, dark ? QColor(120, 170, 255) : QColor(0, 0, 255));
  // Only a change: setting the palette is itself a palette change, seen again in the filter.
  if (colours != label->palette() || !label->testAttribute(Qt::WA_SetPalette)) label->setPalette(colours);
}

bool IsEnterKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

std::string WhoisMemoText(const std::string& name, std::string answer) {
  std::string text = "WhoIs lookup for " + name + ":\r\n";
  if (answer.empty()) return text + "No information available!";
  text.reserve(text.size() + answer.size() + static_cast<size_t>(std::count(answer.begin(), answer.end(), '\n')));
  for (size_t begin = 0; begin < answer.size();) {
    const size_t lf = std::min(answer.find('\n', begin), answer.size());
    text.append(answer, begin, lf - begin);
    if (lf < answer.size()) text += "\r\n";
    begin = lf + 1;
  }
  std::string().swap(answer);
  return text;
}

std::string AutomaticWhoisAnswer(const TWhoisFollowed& followed) {
  const TWhoisAnswer& shown = followed.Shown();
  std::string text = "% Answered by " + shown.Server.Text();
  const auto at = std::find_if(followed.Answers.begin(), followed.Answers.end(),
                               [&](const TWhoisAnswer& answer) { return &answer == &shown; });
  if (at != followed.Answers.begin()) text += " (referred by " + std::prev(at)->Server.Text() + ")";
  text += "\n\n" + shown.Answer;
  if (!followed.Problem.empty()) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\n% " + followed.Problem + "\n";
  }
  return text;
}

TFormWhoIs::TFormWhoIs(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), whois_(std::make_shared<TIdWhois>()) {
  setObjectName("FormWhoIs");

  Label3 = Named(new QLabel("Lookup Address: ", this), "Label3");
  EditURL = Named(new QLineEdit(this), "EditURL");

  Memo = Named(new TAnswerView(this), "Memo");
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  UseNoteColours(Memo);
  QFont memoFont;
  memoFont.setFamilies({"Tahoma", "DejaVu Sans", "Sans Serif"});
  memoFont.setPixelSize(11);
  Memo->setFont(memoFont);

  Label1 = Named(new QLabel("WhoIs Server:", this), "Label1");
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  for (const char* server : kWhoisRegistryServers) ComboBox1->addItem(server);
  ComboBox1->addItem(kWhoisAutomaticEntry);
  ComboBox1->setCurrentIndex(kWhoisRegistrySelected);
  ComboBox1->setMinimumWidth(137);

  ButtonTryAgain = Named(new QPushButton("Try again", this), "ButtonTryAgain");
  ButtonTryAgain->setMinimumSize(75, 25);

  Label2 = Named(new QLabel(" Veraroru!", this), "Label2");
  Label2->setAlignment(Qt::AlignCenter);
  QFont hoverFont = Label2->font();
  hoverFont.setPixelSize(13);
  hoverFont.setBold(true);
  Label2->setFont(hoverFont);
  ColourSeeThroughLabel(Label2);

  ButtonSaveAs = Named(new QPushButton("Save As...", this), "ButtonSaveAs");
  ButtonSaveAs->setMinimumSize(85, 25);

  // Anchors as layouts: the address box grows to the right, the memo in both directions, the
  // bottom row stays at the bottom with the see-through label taking the width left over.
  auto* addressRow = new QHBoxLayout;
  addressRow->setSpacing(0);
  addressRow->addWidget(Label3);
  addressRow->addWidget(EditURL, 1);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->setSpacing(9);
  bottomRow->addWidget(Label1);
  bottomRow->addWidget(ComboBox1);
  bottomRow->addWidget(ButtonTryAgain);
  bottomRow->addWidget(Label2, 1);
  bottomRow->addWidget(ButtonSaveAs);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 6, 4);
  layout->setSpacing(7);
  layout->addLayout(addressRow);
  layout->addWidget(Memo, 1);
  layout->addLayout(bottomRow);

  DescribeControls();
  setTabOrder(EditURL, Memo);
  setTabOrder(Memo, ComboBox1);
  setTabOrder(ComboBox1, ButtonTryAgain);
  setTabOrder(ButtonTryAgain, ButtonSaveAs);
  Label2->setFocusPolicy(Qt::NoFocus);

  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinClientWidth, kMinClientHeight);
  move(kDesignedLeft, kDesignedTop);

  whois_->ReadTimeout = kReadTimeout;
  whois_->Port = kWhoisPort;
  whois_->MaxLineAction = TIdMaxLineAction::maException;
  whois_->Host = kWhoisApnicHost;

  connect(ButtonTryAgain, &QPushButton::clicked, this, &TFormWhoIs::ButtonTryAgainClick);
  connect(ButtonSaveAs, &QPushButton::clicked, this, &TFormWhoIs::ButtonSaveAsClick);
  EditURL->installEventFilter(this);
  ComboBox1->installEventFilter(this);
  Label2->installEventFilter(this);
}

TFormWhoIs::~TFormWhoIs() = default;

// Names and descriptions for assistive technology; the form shows none of them.
void TFormWhoIs::DescribeControls() {
  struct Description {
    QWidget* control;
    const char* name;
    const char* description;
  };
  const Description descriptions[] = {
      {EditURL, "Lookup Address", "Host name, IPv4 address or web address to look up; Enter looks it up"},
      {Memo, "WhoIs answer", "What the whois server answered"},
      {ComboBox1, "WhoIs Server", "The registry's whois server asked; Enter looks the address up again"},
      {ButtonTryAgain, "Try again", "Looks the address up again"},
      {Label2, "Veraroru!", "The window turns see-through while the mouse is over this text"},
      {ButtonSaveAs, "Save As", "Saves the answer in a text file"},
  };
  for (const Description& d : descriptions) {
    d.control->setAccessibleName(d.name);
    d.control->setAccessibleDescription(d.description);
  }
  Label3->setBuddy(EditURL);
  Label1->setBuddy(ComboBox1);
}

QString TFormWhoIs::ServerName() const { return ComboBox1->currentText(); }

void TFormWhoIs::SelectServer(const QString& name) {
  const int index = ComboBox1->findText(name);
  if (index >= 0) ComboBox1->setCurrentIndex(index);
}

bool TFormWhoIs::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == EditURL || watched == ComboBox1) && IsEnterKey(event)) {
    QPointer<QObject> alive(watched);
    ButtonTryAgainClick();
    // The key goes on to the control as if nothing had happened, unless the control is gone.
    return alive.isNull();
  }
  if (watched == Label2 &&
      (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
    ColourSeeThroughLabel(Label2);
  if (watched == Label2 && event->type() == QEvent::Enter) setWindowOpacity(kSeeThroughOpacity);
  if (watched == Label2 && event->type() == QEvent::Leave) setWindowOpacity(1.0);
  return QWidget::eventFilter(watched, event);
}

void TFormWhoIs::ButtonTryAgainClick() {
  ReportErrors(this, [this] {
    TIdURI uri(TrimAddressText(ToText8(EditURL->text())));
    NormalizeURI(uri, "http", "LocalHost");
    EditURL->setText(FromText8(DisplayURI(uri)));
    LookupURI(uri);
  });
}

namespace {

// One lookup's own client and results, shared with the thread that runs it: a lookup the window
// stopped waiting for (it was closed) finishes alone and touches nothing of the window.
struct TWhoisLookup {
  TIdWhois client;
  std::shared_ptr<CancelSignal> stop = std::make_shared<CancelSignal>();
  std::string query;
  std::string answer;
  std::exception_ptr failure;  // anything but the network layer's own errors
  // "Automatic": the first server asked, referrals followed from there.
  std::optional<TWhoisServer> followFrom;
};

// The system's host lookup, which may wait for a resolver for many seconds.
struct THostLookup {
  std::string host;
  std::string address;
  bool found = false;
};

}  // namespace

void TFormWhoIs::LookupURI(const TIdURI& uri) {
  auto lookup = std::make_shared<THostLookup>();
  lookup->host = uri.Host;
  // The system's host lookup; a dotted address comes back unchanged.
  const bool waited = RunOffInterfaceThread(this, [lookup] {
    try {
      lookup->address = TIdStack::ResolveHost(lookup->host);
      lookup->found = true;
    } catch (...) {
    }
  });
  if (!waited) return;  // the window was closed meanwhile
  auto notFound = [this] {
    QMessageBox box(QMessageBox::Information, "Information", "The hostname you have entered could not be found.",
                    QMessageBox::Ok, this);
    box.exec();
  };
  if (!lookup->found) return notFound();
  try {
    LookupAddress(FromText8(lookup->address), FromText8(uri.Host));
  } catch (const Exception&) {
    notFound();
  }
}

void TFormWhoIs::LookupAddress(const QString& query, const QString& shownName) {
  QPointer<TFormWhoIs> alive(this);
  const std::string name = ToText8(shownName);

  setWindowTitle("WhoIs for " + shownName);
  SetMemoText("Looking up \"" + name + "\", please wait...\r\n");
  QCoreApplication::processEvents();
  if (!alive) return;

  auto lookup = std::make_shared<TWhoisLookup>();
  lookup->client.Host = ToText8(ComboBox1->currentText());
  lookup->client.Port = whois_->Port;
  lookup->client.ReadTimeout = whois_->ReadTimeout;
  lookup->client.MaxLineAction = whois_->MaxLineAction;
  lookup->client.MaxAnswerSize = whois_->MaxAnswerSize;
  lookup->client.AnswerTimeLimit = whois_->AnswerTimeLimit;
  lookup->query = ToText8(query);
  if (ComboBox1->currentText() == kWhoisAutomaticEntry) lookup->followFrom = automaticStart_;
  lookup->client.SetCancelSignal(lookup->stop);
  // The window's client is connected while a query runs: a second lookup meanwhile (started from
  // a handler run during the wait) fails at once, as a connected client does, with no answer.
  if (!lookupRunning_) {
    lookupRunning_ = true;
    const bool waited = RunOffInterfaceThread(this, [lookup] {
      try {
        if (lookup->followFrom)
          lookup->answer =
              AutomaticWhoisAnswer(FollowWhois(lookup->client, *lookup->followFrom, lookup->query, lookup->answer));
        else
          lookup->client.Query(lookup->query, lookup->answer);
      } catch (const Exception&) {
        // Whatever arrived before the failure is the answer; often nothing.
      } catch (...) {
        lookup->failure = std::current_exception();
      }
    }, [lookup] { lookup->stop->Fire(); });
    if (!alive) return;
    lookupRunning_ = false;
    if (!waited) return;  // gone, or too slow to stop: nobody sees the answer
    if (lookup->failure) std::rethrow_exception(lookup->failure);
  }

  SetMemoText(WhoisMemoText(name, std::move(lookup->answer)));
}

void TFormWhoIs::SetMemoText(std::string text) { Memo->SetText8(std::move(text)); }

void TFormWhoIs::ButtonSaveAsClick() {
  ReportErrors(this, [this] { SaveAs(); });
}

void TFormWhoIs::SaveAs() {
  QFileDialog SaveDialog(this, QString(), ".", "Text Files (*.txt)");
  SaveDialog.setObjectName("SaveDialog");
  SaveDialog.setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog.setDefaultSuffix("txt");
  SaveDialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (SaveDialog.exec() != QDialog::Accepted || SaveDialog.selectedFiles().isEmpty()) return;
  SaveMemoLines(SaveDialog.selectedFiles().first());
}

void TFormWhoIs::SaveMemoLines(const QString& fileName) const {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw Exception("Cannot create file \"" + ToText8(fileName) + "\". " + ToText8(file.errorString()));
  // The bytes received, each line ended by CR LF, written a piece at a time: a large answer is not
  // copied whole once more, and nothing is transcoded.
  std::string piece;
  const auto write = [&] {
    if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size()))
      throw Exception("Cannot write file \"" + ToText8(fileName) + "\". " + ToText8(file.errorString()));
    piece.clear();
  };
  for (int line = 0; line < Memo->LineCount(); ++line) {
    piece += Memo->LineBytes(line);
    piece += "\r\n";
    if (piece.size() >= kSavePieceSize) write();
  }
  write();
  if (!file.flush())
    throw Exception("Cannot write file \"" + ToText8(fileName) + "\". " + ToText8(file.errorString()));
}

void TFormWhoIs::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // After the window is on the screen: a lookup run inside the show itself would keep it hidden
  // until the answer came.
  if (event->spontaneous()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        ShowEmptyCaption(this);
        ReportErrors(this, [this] { FormShow(); });
      },
      Qt::QueuedConnection);
}

void TFormWhoIs::FormShow() {
  if (!HasFirstParam() || !HasSwitch("w")) return;
  setWindowOpacity(1.0);
  EditURL->setText(FromText8(FirstParam()));
  ButtonTryAgain->click();
}


