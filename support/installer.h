#pragma once
// The program's title and what the install leaves behind for it: the uninstall entry that names
// the home page, and the running marker other processes (an installer) look for.

#include <string>

#include "base/exceptions.h"

// A failed read of the uninstall entry: "Invalid data type for '%s'", "Failed to get data for '%s'".
class ERegistryException : public Exception {
  using Exception::Exception;
};

// "Zentiq TraceRoute".
const std::string& AppTitle();

// The folder of the running executable, with its trailing "/".
std::string ProgramFolder();

// Where `cmake --install` puts the uninstall entry: <prefix>/share/zentiq-traceroute/uninstall.ini,
// found from the executable in <prefix>/bin. The file is INI-style, its section is the entry's key
// name, AppTitle() + "_is1":
//   [Zentiq TraceRoute_is1]
//   URLInfoAbout=http://zentiq.example/
std::string UninstallFilePath();

// The value `name` of the uninstall entry in `file`, or `defaultValue` when the entry (the file or
// its section) is absent. A missing or empty value gives "". A value written in one of the typed
// forms of a registry export ("dword:...", "hex:...", "hex(N):...") is not a text and throws
// "Invalid data type for '<name>'"; a file that opens but cannot be read throws
// "Failed to get data for '<name>'".
std::string ReadUninstallValue(const std::string& file, const std::string& name,
                               const std::string& defaultValue);
std::string ReadUninstallValue(const std::string& name, const std::string& defaultValue);

// The home page address built into the program, used when it was not installed.
const std::string& DefaultHomePageAddress();
// ReadUninstallValue("URLInfoAbout", DefaultHomePageAddress()).
std::string HomePageAddress();

// The running marker: a shared lock on "<AppTitle()>.lock" in $XDG_RUNTIME_DIR (or, without it,
// "/tmp/<AppTitle()>-<uid>.lock"), taken once and held until the process ends. Any number of
// copies can hold it at once, like a named mutex that several processes open. Returns the held
// descriptor, or -1 when the marker cannot be made (nothing else depends on it).
int CreateAppMutex();
// The path of the marker file.
std::string AppMutexPath();
// True while some process holds the marker (a process that wants to know whether the program runs,
// such as an installer, asks this).
bool AppMutexExists();
