#pragma once
// The about box: the program's icon, title and version, the comment and copyright of its version
// data, the home page link, a legal notice and the machine's memory figures. Created, translated
// and filled for each showing, modal, released afterwards.

#include <QDialog>
#include <QLocale>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;
class TVersionInfo;
struct TMemoryStatus;

// Bytes as whole kilobytes rounded up, with the locale's thousands separator, followed by "KB".
QString FormatKilobytes(std::uint64_t bytes, const QLocale& locale = QLocale());

class TFormAboutBox : public QDialog {
  Q_OBJECT
public:
  // Builds the dialog with its design texts and translates it (the creation handler).
  explicit TFormAboutBox(QWidget* parent = nullptr);

  // The title line (bold) from the application title and the file version, the comment and the
  // copyright; a file without version data leaves the title with a trailing blank and both empty.
  void ShowVersion(const TVersionInfo& version);
  void ShowHomePage(const QString& address);
  void ShowMemory(const TMemoryStatus& memory);
  // "About" (translated) + " " + the title line.
  void SetCaption();

private:
  void LabelHomePageClick();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QPushButton* ButtonOK;
  QTabWidget* PageControl;
  QLabel* PanelTitle;
  QLabel* LabelComments;
  QLabel* LabelCopyright;
  QLabel* LabelHomePage;
  QLabel* LabelTotalPhys;
  QLabel* LabelMemoryLoad;
};

// Creates, fills and shows the about box modally; true when it was closed with OK.
bool ShowAboutBox(QWidget* parent = nullptr);
