#pragma once
// The desktop program's own settings, in one file: the address history, the trace window's place
// and size, the split between table and log, the table's column widths, the whois server chosen
// and the View menu's choices. The file is $XDG_CONFIG_HOME/zentiq-traceroute/zentiq-traceroute.conf (~/.config/... when
// the variable is unset), INI text through QSettings.
//
// A file that cannot be read or is not valid INI is left alone: the program starts from the
// designed defaults, says so once (Problem), and writes nothing back at its end, so a file the user
// is editing, or one from a newer version, is never replaced by defaults. A value of the wrong
// kind or out of range counts as absent.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

struct TDesktopState {
  QStringList history;                 // most recent first
  std::optional<QRect> windowGeometry;  // the trace window's frameless geometry, as shown last
  bool windowMaximized = false;
  QList<int> splitterSizes;  // table, log; empty: the designed split
  QList<int> columnWidths;   // one per column; empty: the designed widths
  QString whoisServer;       // empty: the designed choice
  bool asNumbers = false;    // View > AS numbers
  bool operator==(const TDesktopState&) const = default;
};

// The settings file's path under the XDG config folder in the environment now.
QString DesktopSettingsPath();

class TDesktopSettings {
public:
  // Reads the file at `path`; a missing file is no problem and reads as the defaults.
  explicit TDesktopSettings(QString path);

  // Empty, or one sentence for the log: why the file was not used.
  const QString& Problem() const { return problem_; }
  const TDesktopState& State() const { return state_; }

  // Writes `state` to the file (folder created as needed); does nothing when the file had a
  // Problem. False when the write failed.
  bool Write(const TDesktopState& state);

private:
  QString path_;
  QString problem_;
  TDesktopState state_;
};
