// The main window's commands beyond running a trace: the trace of a start-up address on first
// show, the File menu with the results files, Exit, About and whois on a hop.

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QTreeWidget>

#include "support/command_line.h"
#include "support/qt/control_text.h"
#include "support/trace_file.h"
#include "ui/about_box.h"
#include "ui/error_report.h"
#include "ui/trace_window.h"

namespace {

const QString kTraceFileFilter = "Text Files (*.txt);;All Files (*)";

// The file dialogs start in the current directory and offer text files first. Qt's own dialog
// (not the desktop's) is used everywhere, so it behaves the same on every desktop.
QString AskFileName(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, QString(), ".", kTraceFileFilter);
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

std::string FileNameOf(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The table's cells as displayed, row by row, in the bytes they were given.
std::vector<TTraceFileRow> ShownRows(const QTreeWidget& table) {
  std::vector<TTraceFileRow> rows;
  for (int i = 0; i < table.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = table.topLevelItem(i);
    rows.push_back({TFormTraceRoute::CellText(item, TFormTraceRoute::kColHop),
                    TFormTraceRoute::CellText(item, TFormTraceRoute::kColIP),
                    TFormTraceRoute::CellText(item, TFormTraceRoute::kColHost),
                    TFormTraceRoute::CellText(item, TFormTraceRoute::kColTime)});
  }
  return rows;
}

}  // namespace

void TFormTraceRoute::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // After the show has been handled, so the window is on screen when the trace starts.
  QMetaObject::invokeMethod(this, [this] { ReportErrors(this, [this] { FormShow(); }); }, Qt::QueuedConnection);
}

void TFormTraceRoute::FormShow() {
  if (!HasFirstParam()) return;
  SetAddressText(FirstParam());
  QCoreApplication::processEvents();
  ButtonTraceClick();
}

void TFormTraceRoute::MIFileClick() {
  MIClearResults->setEnabled(!tracing_ && ListView->topLevelItemCount() > 0);
}

void TFormTraceRoute::MIOpenClick() {
  if (tracing_) return;
  const QString name = AskFileName(this, "OpenDialog", QFileDialog::AcceptOpen);
  if (name.isEmpty()) return;
  MIClearResultsClick();
  std::string address;
  std::vector<TTraceFileRow> rows;
  // A failed read leaves what was read before it on show, then reports the failure.
  auto show = [&] {
    SetAddressText(address);
    for (const TTraceFileRow& row : rows) session_->AppendLoaded(row.Hop, row.IP, row.Host, row.Time);
  };
  try {
    ReadTraceFile(FileNameOf(name), address, rows);
  } catch (...) {
    show();
    throw;
  }
  show();
}

// The address field's text as the file name would, after a trace, hold "://" and fail; the name
// is made from the address's host instead.
void TFormTraceRoute::MISaveClick() {
  if (tracing_) return;
  const std::string address = AddressText();
  WriteTraceFile(DefaultTraceFileName(address), address, ShownRows(*ListView));
}

void TFormTraceRoute::MISaveAsClick() {
  if (tracing_) return;
  const QString name = AskFileName(this, "SaveDialog1", QFileDialog::AcceptSave);
  if (name.isEmpty()) return;
  WriteTraceFile(FileNameOf(name), AddressText(), ShownRows(*ListView));
}

void TFormTraceRoute::MIExitClick() { close(); }

void TFormTraceRoute::MIAboutClick() { ShowAboutBox(this); }

void TFormTraceRoute::ListViewDblClick() {
  if (session_->Running()) return;
  QTreeWidgetItem* selected = ListView->currentItem();
  if (!selected || !selected->isSelected()) return;
  emit WhoIsRequested(selected->text(kColIP));
}
