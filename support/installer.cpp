#include "support/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/module_file_name.h"
#include "support/text8.h"
#include "support/translate.h"

namespace {

bool SameName(std::string_view a, std::string_view b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

// The value types a registry export writes before a value that is not a text.
bool IsTypedValue(std::string_view value) {
  if (value.starts_with("dword:") || value.starts_with("hex:")) return true;
  if (!value.starts_with("hex(")) return false;
  const size_t close = value.find("):");
  return close != std::string_view::npos;
}

enum class ReadResult { kMissing, kRead, kFailed };

ReadResult ReadFile(const std::string& path, std::string& bytes) {
  // Without O_NONBLOCK a pipe in the file's place would hold the caller up until somebody writes.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadResult::kMissing;
  ReadResult result = ReadResult::kRead;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = ReadResult::kFailed;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // An uninstall entry is a few lines; anything this large is not one.
    if (bytes.size() > (1u << 20)) {
      result = ReadResult::kFailed;
      break;
    }
  }
  close(fd);
  return result;
}

}  // namespace

const std::string& AppTitle() {
  static const std::string title = "Zentiq TraceRoute";
  return title;
}

std::string ProgramFolder() {
  const std::string exe = ModuleFileName();
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string UninstallFilePath() {
  const std::string folder = ProgramFolder();
  return folder.empty() ? std::string() : folder + "../share/zentiq-traceroute/uninstall.ini";
}

std::string ReadUninstallValue(const std::string& file, const std::string& name,
                               const std::string& defaultValue) {
  std::string bytes;
  switch (ReadFile(file, bytes)) {
    case ReadResult::kMissing: return defaultValue;
    case ReadResult::kFailed: throw ERegistryException("Failed to get data for '" + name + "'");
    case ReadResult::kRead: break;
  }
  const std::string key = "[" + AppTitle() + "_is1]";
  bool keyFound = false;
  bool inKey = false;
  std::string value;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = TrimBlanks(std::string_view(bytes).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      inKey = SameName(line, key);
      keyFound = keyFound || inKey;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inKey || equals == std::string_view::npos) continue;
    if (!SameName(TrimBlanks(line.substr(0, equals)), name)) continue;
    const std::string_view text = TrimBlanks(line.substr(equals + 1));
    if (IsTypedValue(text)) throw ERegistryException("Invalid data type for '" + name + "'");
    value = std::string(text);
  }
  return keyFound ? value : defaultValue;
}

std::string ReadUninstallValue(const std::string& name, const std::string& defaultValue) {
  return ReadUninstallValue(UninstallFilePath(), name, defaultValue);
}

const std::string& DefaultHomePageAddress() {
  // A reserved domain (RFC 2606) until the maker's own address is known.
  static const std::string address = "http://zentiq.example/";
  return address;
}

std::string HomePageAddress() { return ReadUninstallValue("URLInfoAbout", DefaultHomePageAddress()); }

std::string AppMutexPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + AppTitle() + ".lock";
  return "/tmp/" + AppTitle() + "-" + std::to_string(getuid()) + ".lock";
}

int CreateAppMutex() {
  static const int held = [] {
    const int fd = open(AppMutexPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    // A process asking AppMutexExists() holds the exclusive lock for a moment; wait that out, but
    // never hang the start on a lock somebody keeps.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      usleep(10000);
    }
    close(fd);
    return -1;
  }();
  return held;
}

bool AppMutexExists() {
  const int fd = open(AppMutexPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // An exclusive lock is refused while any process holds its shared one.
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}
