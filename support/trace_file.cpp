#include "support/trace_file.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/uri.h"

namespace {

constexpr char kCtrlZ = 26;
// The error code of a file beyond the reader's limits, or one the system refuses to grow.
constexpr int kTooLarge = EFBIG;

const char* ClassicText(int errorCode) {
  switch (errorCode) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 101: return "Disk full";
    case kTooLarge: return "File too large";
    default: return nullptr;
  }
}

// The folder part of a file name ("." when it has none).
std::string FolderOf(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return fileName.substr(0, slash);
}

bool IsFolder(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Splits one hop line: the first three fields end at the next TAB, which is consumed; where no
// TAB is left the field is empty, and the time field takes whatever remains, surplus TABs too.
TTraceFileRow SplitRow(const std::string& line) {
  std::string rest = line;
  auto takeField = [&rest]() {
    const auto tab = rest.find('\t');
    if (tab == std::string::npos) return std::string();
    std::string field = rest.substr(0, tab);
    rest.erase(0, tab + 1);
    return field;
  };
  TTraceFileRow row;
  row.Hop = takeField();
  row.IP = takeField();
  row.Host = takeField();
  row.Time = rest;
  return row;
}

// Takes the file's bytes in pieces as they are read, so that a failure part-way through leaves
// the lines completed before it in place. A line ends at LF; every CR is dropped (the one before
// LF and a lone one alike); Ctrl-Z ends the file.
class TTraceFileParser {
public:
  TTraceFileParser(std::string& address, std::vector<TTraceFileRow>& rows) : address_(address), rows_(rows) {}

  // Takes bytes until the file's end mark; false once a row past kTraceFileMaxRows was met (the
  // rows before it stay, nothing after it is taken).
  bool Feed(std::string_view bytes) {
    for (char c : bytes) {
      if (ended_ || tooManyRows_) break;
      if (c == kCtrlZ) {
        ended_ = true;
      } else if (c == '\n') {
        EndLine();
      } else {
        lineStarted_ = true;
        if (c != '\r') line_ += c;
      }
    }
    return !tooManyRows_;
  }

  bool Ended() const { return ended_; }

  // A last line without a line end still counts, even one holding only a dropped CR.
  bool Finish() {
    if (lineStarted_ && !tooManyRows_) EndLine();
    return !tooManyRows_;
  }

private:
  void EndLine() {
    ++linesRead_;
    if (linesRead_ == 3) {
      address_ = line_;
    } else if (linesRead_ > 3) {
      if (rows_.size() == kTraceFileMaxRows) {
        tooManyRows_ = true;
        return;
      }
      rows_.push_back(SplitRow(line_));
    }
    line_.clear();
    lineStarted_ = false;
  }

  std::string& address_;
  std::vector<TTraceFileRow>& rows_;
  std::string line_;
  bool lineStarted_ = false;
  bool ended_ = false;
  bool tooManyRows_ = false;
  long long linesRead_ = 0;
};

// Opens the file, turning a failure into the file error; a name holding a NUL byte cannot be
// handed to the system and is an invalid name. The open itself never waits: a pipe nobody reads
// fails at once instead of holding the window up; later reads and writes wait as usual.
int OpenFile(const std::string& fileName, int flags) {
  if (fileName.find('\0') != std::string::npos) throw InOutErrorFromErrno(EINVAL, fileName);
  int fd;
  do {
    fd = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw InOutErrorFromErrno(errno, fileName);
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// Closes the file on every path; a failed close is a failure of the operation unless another one
// is already on its way.
class TFileCloser {
public:
  TFileCloser(int fd, const std::string& fileName) : fd_(fd), fileName_(fileName) {}
  ~TFileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Descriptor() const { return fd_; }
  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw InOutErrorFromErrno(errno, fileName_);
  }

private:
  int fd_;
  const std::string& fileName_;
};

}  // namespace

EInOutError InOutErrorFromErrno(int systemError, const std::string& fileName) {
  int code;
  switch (systemError) {
    case ENOENT:
      // A missing folder makes the name itself unusable (as "http://host/.trace.txt" does); a
      // missing file in an existing folder is just not there.
      code = !fileName.empty() && IsFolder(FolderOf(fileName)) ? 2 : 3;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      code = 3;
      break;
    case EMFILE:
    case ENFILE:
      code = 4;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      code = 5;
      break;
    case ENOSPC:
    case EDQUOT:
      code = 101;
      break;
    case EFBIG:
      code = kTooLarge;
      break;
    default:
      code = 0;
      break;
  }
  if (const char* text = ClassicText(code)) return EInOutError(code, systemError, text);
  char text[32];
  std::snprintf(text, sizeof text, "I/O error %d", systemError);
  return EInOutError(systemError, systemError, text);
}

std::string FormatTraceFile(const std::string& address, const std::vector<TTraceFileRow>& rows) {
  // The title is written with its own line end and then ended once more, which gives the empty
  // second line.
  std::string bytes = "Trace Route for " + address + " by Zentiq Trace\r\n";
  bytes += "\r\n";
  bytes += address + "\r\n";
  for (const TTraceFileRow& row : rows) bytes += row.Hop + '\t' + row.IP + '\t' + row.Host + '\t' + row.Time + "\r\n";
  return bytes;
}

void WriteTraceFile(const std::string& fileName, const std::string& address,
                    const std::vector<TTraceFileRow>& rows) {
  const std::string bytes = FormatTraceFile(address, rows);
  TFileCloser file(OpenFile(fileName, O_WRONLY | O_CREAT | O_TRUNC), fileName);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(file.Descriptor(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw InOutErrorFromErrno(errno, fileName);
    }
    // A device that takes nothing has no room left.
    if (written == 0) throw InOutErrorFromErrno(ENOSPC, fileName);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  file.Close();
}

void ReadTraceFile(const std::string& fileName, std::string& address, std::vector<TTraceFileRow>& rows) {
  address.clear();
  rows.clear();
  TFileCloser file(OpenFile(fileName, O_RDONLY), fileName);
  // Only a file has an end: a pipe or a device such as /dev/zero would be read for ever.
  struct stat info {};
  if (::fstat(file.Descriptor(), &info) != 0) throw InOutErrorFromErrno(errno, fileName);
  if (!S_ISREG(info.st_mode)) throw InOutErrorFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EACCES, fileName);
  TTraceFileParser parser(address, rows);
  char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.Descriptor(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw InOutErrorFromErrno(errno, fileName);
    }
    if (got == 0) break;
    // Past a limit the read fails as any other, keeping what came before.
    std::size_t taken = static_cast<std::size_t>(got);
    const bool tooLong = total + taken > kTraceFileMaxBytes;
    if (tooLong) taken = kTraceFileMaxBytes - total;
    total += taken;
    if (!parser.Feed(std::string_view(buffer, taken))) throw InOutErrorFromErrno(kTooLarge, fileName);
    if (parser.Ended()) break;
    if (tooLong) throw InOutErrorFromErrno(kTooLarge, fileName);
  }
  if (!parser.Finish()) throw InOutErrorFromErrno(kTooLarge, fileName);
  file.Close();
}

TTraceFile ParseTraceFile(std::string_view bytes) {
  TTraceFile result;
  TTraceFileParser parser(result.Address, result.Rows);
  parser.Feed(bytes);
  parser.Finish();
  return result;
}

std::string DefaultTraceFileName(const std::string& address) {
  // The host of the completed address; "http://host/" itself holds "/" and would name a file in
  // a folder "http:" that does not exist.
  TIdURI uri(TrimAddressText(address));
  NormalizeURI(uri, "http", "LocalHost");
  std::string host = uri.Host.empty() ? std::string("LocalHost") : uri.Host;
  // ':' separates a drive or a stream on other systems and a path list here: an IPv6 address is
  // spelt with '-' for each ':' in a file name, as Windows' ipv6-literal.net names spell it.
  std::replace(host.begin(), host.end(), ':', '-');
  return host + ".trace.txt";
}
