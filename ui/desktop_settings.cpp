/*
 * Loads and saves the desktop state as INI text through QSettings. The constructor checks the file
 * once: first QSettings' own status, then a line scan that rejects anything QSettings would
 * silently drop. Only a file that passes both is read by ReadState; otherwise a Problem sentence
 * is kept and the defaults stay. Write refuses a file that had a Problem, rewrites every key from
 * the given state and keeps that state as the current one. Sizes and geometry pass range checks,
 * so a value out of range reads as absent.
 */
#include "ui/desktop_settings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <cstdlib>

namespace {

constexpr int kMaxPixels = 100000;  // a larger size or width is not a saved layout but damage

const char* const kHistory = "History/Targets";
const char* const kGeometry = "TraceWindow/Geometry";
const char* const kMaximized = "TraceWindow/Maximized";
const char* const kSplitter = "TraceWindow/SplitterSizes";
const char* const kColumns = "TraceWindow/ColumnWidths";
const char* const kWhoisServer = "WhoisWindow/Server";
const char* const kAsNumbers = "View/AsNumbers";

// A list of `count` sizes from 1 to kMaxPixels each, or nothing.
QList<int> ReadSizes(const QSettings& file, const char* key, int count) {
  // A list of the wrong length is dropped whole, neither cut nor padded: three splitter sizes
  // where two are expected give an empty list.
  const QStringList words = file.value(key).toStringList();
  if (words.size() != count) return {};
  QList<int> sizes;
  for (const QString& word : words) {
    bool ok = false;
    const int size = word.toInt(&ok);
    // One bad word voids the whole list: the words "400" and "0" give nothing, so the caller falls
    // back to the designed sizes.
    if (!ok || size < 1 || size > kMaxPixels) return {};
    sizes << size;
  }
  return sizes;
}

// Numbers are stored as words, the form ReadSizes reads back with toInt.
QStringList SizeWords(const QList<int>& sizes) {
  QStringList words;
  for (int size : sizes) words << QString::number(size);
  return words;
}

TDesktopState ReadState(const QSettings& file) {
  TDesktopState state;
  const QVariant history = file.value(kHistory);
  // A history stored as a single string reads as a list of one entry; a value of any other type
  // leaves the history empty.
  if (history.typeId() == QMetaType::QStringList || history.typeId() == QMetaType::QString)
    state.history = history.toStringList();
  const QVariant geometry = file.value(kGeometry);
  // Only a stored QRect counts. Its size must be positive and at most kMaxPixels, and its corner
  // within kMaxPixels of the origin either way: a corner at x = -200 is kept, one at x = 200000
  // drops the geometry.
  if (geometry.typeId() == QMetaType::QRect) {
    const QRect rect = geometry.toRect();
    if (rect.width() > 0 && rect.height() > 0 && rect.width() <= kMaxPixels && rect.height() <= kMaxPixels &&
        std::abs(rect.x()) <= kMaxPixels && std::abs(rect.y()) <= kMaxPixels)
      state.windowGeometry = rect;
  }
  // Compared as text because QSettings writes a bool into INI as "true" or "false"; anything else,
  // absence included, reads as false.
  state.windowMaximized = file.value(kMaximized).toString() == "true";
  state.splitterSizes = ReadSizes(file, kSplitter, 2);
  state.columnWidths = ReadSizes(file, kColumns, 5);
  state.whoisServer = file.value(kWhoisServer).toString();
  state.asNumbers = file.value(kAsNumbers).toString() == "true";
  return state;
}

// QSettings skips lines it cannot read and would drop them at the next write; such a file is
// someone's text, not ours to rewrite. Every line must be blank, a comment, a section or a key=value.
bool EveryLineReads(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // absent; unreadable is QSettings' AccessError
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    // A line with '=' anywhere counts as a key=value; a ';' or '#' start counts as a comment.
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.contains('=')) continue;
    if (line.startsWith('[') && line.endsWith(']')) continue;
    return false;
  }
  return true;
}

}  // namespace

QString DesktopSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/zentiq-traceroute/zentiq-traceroute.conf";
}

TDesktopSettings::TDesktopSettings(QString path) : path_(std::move(path)) {
  const QSettings file(path_, QSettings::IniFormat);
  switch (file.status()) {
    case QSettings::NoError:
      // A file QSettings parsed without error still falls through to the invalid case when the
      // line scan rejects it.
      if (EveryLineReads(path_)) {
        state_ = ReadState(file);
        break;
      }
      [[fallthrough]];
    case QSettings::FormatError:
      problem_ = "Settings file " + path_ + " is not valid; defaults used, the file left as it is.";
      break;
    case QSettings::AccessError:
      problem_ = "Settings file " + path_ + " cannot be read; defaults used, the file left as it is.";
      break;
  }
}

bool TDesktopSettings::Write(const TDesktopState& state) {
  // problem_ is set only by the constructor, so a file with a Problem stays untouched for the
  // whole run.
  if (!problem_.isEmpty()) return false;
  QSettings file(path_, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return false;  // it went bad since the start
  file.setValue(kHistory, state.history);
  // With no geometry the key is removed rather than left holding an older one.
  if (state.windowGeometry)
    file.setValue(kGeometry, *state.windowGeometry);
  else
    file.remove(kGeometry);
  file.setValue(kMaximized, state.windowMaximized);
  file.setValue(kSplitter, SizeWords(state.splitterSizes));
  file.setValue(kColumns, SizeWords(state.columnWidths));
  file.setValue(kWhoisServer, state.whoisServer);
  file.setValue(kAsNumbers, state.asNumbers);
  // sync writes at once, so the status tested below reflects this write; state_ takes the new
  // state even when that write failed.
  file.sync();
  state_ = state;
  return file.status() == QSettings::NoError;
}
