// The main window's results files offscreen: Save, Save As and Open through Qt's own file dialogs,
// in a folder of the test's own that is the current directory meanwhile.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qt_app_support.h"
#include "support/trace_file.h"
#include "tests/temp_folder.h"
#include "trace_window_support.h"
#include "ui/trace_window.h"

using namespace uitest;

namespace {

class TraceWindowFiles : public testing::Test {
protected:
  void SetUp() override {
    TestApp();
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    window_ = std::make_unique<TFormTraceRoute>();
    window_->show();
  }
  void TearDown() override { std::filesystem::current_path(home_); }
  TFormTraceRoute& W() { return *window_; }

  // A finished trace as the window shows it: a blank row, a named hop and an unnamed one.
  void ShowTrace() {
    W().EditURL->setText("http://198.18.3.2/");
    W().RowChanged(2, {"2", "198.18.1.2", "unknown", "2ms", kIconGreenDiamond, kIconRedCross}, true);
    W().RowChanged(3, {"3", "198.18.3.2", "target.lab.test", "13ms", kIconGreenDiamond, kIconGreenTick}, true);
    W().LogLine({4, "Finished Trace for 198.18.3.2."});
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TempFolder folder_;
  std::filesystem::path home_;
  std::unique_ptr<TFormTraceRoute> window_;
};

const std::string kSaved =
    "Trace Route for http://198.18.3.2/ by Zentiq Trace\r\n\r\n"
    "http://198.18.3.2/\r\n"
    "\t\t\t\r\n"
    "2\t198.18.1.2\tunknown\t2ms\r\n"
    "3\t198.18.3.2\ttarget.lab.test\t13ms\r\n";

}  // namespace

TEST_F(TraceWindowFiles, MenuSaveWritesUnderTheAddressHostWithoutADialog) {
  ShowTrace();
  W().MISave->trigger();
  EXPECT_EQ(Bytes("198.18.3.2.trace.txt"), kSaved);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TraceWindowFiles, SaveAsAndTheToolBarSaveAskForTheNameAndOpenReadsItBack) {
  ShowTrace();
  AcceptNextFileDialog("chosen.txt");
  W().MISaveAs->trigger();
  EXPECT_EQ(Bytes("chosen.txt"), kSaved);
  AcceptNextFileDialog("button");
  W().TBSave->trigger();
  EXPECT_EQ(Bytes("button.txt"), kSaved);  // the dialog adds the text files' extension

  // Open replaces the table and empties the log first; loaded rows carry the default row icon
  // and no Host icon.
  W().EditURL->setText("something else");
  W().RowChanged(7, {"7", "198.18.6.2", "x", "1ms", kIconGreenDiamond, kIconGreenTick}, true);
  AcceptNextFileDialog("chosen.txt");
  W().MIOpen->trigger();
  EXPECT_EQ(W().EditURL->text(), "http://198.18.3.2/");
  EXPECT_EQ(ShownRows(W()), (std::vector<ShownRow>{{"", "", "", "", kIconBlueDiamond, kIconNone},
                                                   {"2", "198.18.1.2", "unknown", "2ms", kIconBlueDiamond, kIconNone},
                                                   {"3", "198.18.3.2", "target.lab.test", "13ms", kIconBlueDiamond, kIconNone}}));
  EXPECT_EQ(W().ListBox->count(), 0);
  // What was opened saves again byte for byte.
  W().MISave->trigger();
  EXPECT_EQ(Bytes("198.18.3.2.trace.txt"), kSaved);

  AcceptNextFileDialog("button.txt");
  W().TBOpen->trigger();
  EXPECT_EQ(W().ListView->topLevelItemCount(), 3);
}

TEST_F(TraceWindowFiles, FileCommandsDoNothingWhileTracing) {
  ShowTrace();
  W().SetTracing(true);
  ModalCloser closer;
  for (QAction* command : {W().MIOpen, W().TBOpen, W().MISaveAs, W().TBSave, W().MISave}) command->trigger();
  EXPECT_EQ(closer.Closed(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  EXPECT_EQ(W().ListView->topLevelItemCount(), 3);
  W().SetTracing(false);
}

TEST_F(TraceWindowFiles, ACancelledDialogChangesNothing) {
  ShowTrace();
  ModalCloser closer;
  W().MIOpen->trigger();
  EXPECT_EQ(closer.Closed(), 1);
  EXPECT_EQ(closer.LastClass(), "QFileDialog");
  EXPECT_EQ(W().ListView->topLevelItemCount(), 3);
  EXPECT_EQ(W().ListBox->count(), 2);  // the welcome line and the trace's
  W().MISaveAs->trigger();
  EXPECT_EQ(closer.Closed(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}

TEST_F(TraceWindowFiles, AFailedSaveIsReportedAndTheWindowKeepsItsState) {
  ShowTrace();
  std::filesystem::create_directory("198.18.3.2.trace.txt");  // the name is taken by a folder
  SeenMessageBox seen;
  AnswerNextMessageBox(QMessageBox::Ok, seen);
  W().MISave->trigger();
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.caption, "Zentiq TraceRoute");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_FALSE(seen.text.isEmpty());
  EXPECT_EQ(W().ListView->topLevelItemCount(), 3);
  EXPECT_TRUE(IsIdle(W()));
}

// Texts are 8-bit: a file in another encoding than UTF-8 opens and saves back byte for byte,
// however the window had to decode its bytes to show them.
TEST_F(TraceWindowFiles, AnOpenedFileSavesBackByteForByteWhateverItsEncoding) {
  const std::string latin1 =
      "Trace Route for http://z\xFCrich.example/ by Zentiq Trace\r\n\r\n"
      "http://z\xFCrich.example/\r\n"
      "1\t198.18.0.2\tr\xE9seau.z\xFCrich\t1ms\r\n"
      "2\t198.18.1.2\t\xC3\xA9t\xC3\xA9.utf8\t2ms\r\n";
  std::ofstream("latin1.txt", std::ios::binary) << latin1;
  AcceptNextFileDialog("latin1.txt");
  W().MIOpen->trigger();
  ASSERT_EQ(W().ListView->topLevelItemCount(), 2);
  EXPECT_EQ(ShownRows(W())[1].host, QString::fromUtf8("\xC3\xA9t\xC3\xA9.utf8"));
  AcceptNextFileDialog("again.txt");
  W().MISaveAs->trigger();
  EXPECT_EQ(Bytes("again.txt"), latin1);
  // An address the user changed is the user's text.
  W().EditURL->setText(QString::fromUtf8("http://caf\xC3\xA9/"));
  AcceptNextFileDialog("edited.txt");
  W().MISaveAs->trigger();
  EXPECT_EQ(ParseTraceFile(Bytes("edited.txt")).Address, "http://caf\xC3\xA9/");
}
