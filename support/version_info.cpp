/*
 * Reads the version block an ELF file carries and answers path queries on it. The constructor
 * makes two calls in order: GetFileVersionInfoSize finds the section through FindElfSection and
 * stores its file offset in the handle, then GetFileVersionInfo reads that many bytes from that
 * offset and checks the leading mark. Only when both succeed is the object valid. Every lookup
 * goes through Query, which refuses on an invalid object, and then VerQueryValue, which walks the
 * zero-ended "path=value" texts. TranslationKey, FixedInfo and the string values are built on
 * those lookups, and EncodeVersionBlock writes the same layout.
 */
#include "support/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "support/elf_sections.h"
#include "support/text8.h"

namespace {

// The classic query path holds at most 255 characters; a longer one finds nothing.
constexpr std::size_t kMaxQueryPath = 255;

// One to eight hexadecimal digits.
std::optional<std::uint32_t> ParseHex(std::string_view text) {
  // Eight digits at most, so value * 16 never overflows 32 bits; an empty or longer text, or any
  // non-hex character, gives nothing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned char>(c);
    if (!std::isxdigit(digit)) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(std::isdigit(digit) ? digit - '0' : std::tolower(digit) - 'a' + 10);
  }
  return value;
}

// Runs of blanks never yield empty words: " a  b " gives "a" and "b". The views point into `text`
// and live only as long as it does.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const auto end = text.find(' ', i);
    const auto stop = end == std::string_view::npos ? text.size() : end;
    words.push_back(text.substr(i, stop - i));
    i = stop;
  }
  return words;
}

// An open regular file, closed on every path. Other kinds (folders, pipes, devices) have no
// version block; opening without blocking keeps a pipe from holding the reader up.
class TReadOnlyFile {
public:
  explicit TReadOnlyFile(const std::string& fileName) {
    // A name with a zero byte inside is refused, since c_str would cut it short and open a
    // different file.
    if (fileName.empty() || fileName.find('\0') != std::string::npos) return;
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::uint64_t>(info.st_size);
    } else if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const { return size_; }

  // pread may return fewer bytes than asked, so the loop reads on from where it stopped and
  // retries a call cut by a signal. It fails on an error, or on end of file (zero bytes), before
  // `count` is filled.
  bool ReadAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* bytes = static_cast<char*>(into);
    while (count > 0) {
      const ssize_t got = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace

std::uint32_t GetFileVersionInfoSize(const std::string& fileName, std::uint64_t& handle) {
  handle = 0;
  TReadOnlyFile file(fileName);
  if (!file.IsOpen()) return 0;
  const TReadAt readAt = [&file](std::uint64_t offset, void* into, std::size_t count) {
    return file.ReadAt(offset, into, count);
  };
  const auto place = FindElfSection(readAt, file.Size(), kVersionSectionName);
  // The size limit also keeps the value within 32 bits for the cast below.
  if (!place || place->Size == 0 || place->Size > kMaxVersionBlockSize) return 0;
  handle = place->Offset;
  return static_cast<std::uint32_t>(place->Size);
}

bool GetFileVersionInfo(const std::string& fileName, std::uint64_t handle, std::uint32_t size, char* buffer) {
  TReadOnlyFile file(fileName);
  // handle > Size() is ruled out first, so Size() - handle cannot wrap, and comparing size against
  // it avoids computing handle + size.
  if (!file.IsOpen() || size == 0 || handle > file.Size() || size > file.Size() - handle) return false;
  if (!file.ReadAt(handle, buffer, size)) return false;
  const std::string_view block(buffer, size);
  return block.size() > kVersionBlockMark.size() && block.substr(0, kVersionBlockMark.size()) == kVersionBlockMark &&
         block[kVersionBlockMark.size()] == '\0';
}

std::optional<std::string_view> VerQueryValue(std::string_view block, std::string_view path) {
  if (block.size() <= kVersionBlockMark.size() || block.substr(0, kVersionBlockMark.size()) != kVersionBlockMark ||
      block[kVersionBlockMark.size()] != '\0')
    return std::nullopt;
  std::string_view rest = block.substr(kVersionBlockMark.size() + 1);
  // An empty text ends the walk; without a final zero byte the last entry runs to the block's end.
  // Entries without "=" are skipped. The name is cut at the first "=", so a value may hold more of
  // them, and the first matching entry wins over later duplicates.
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    if (entry.empty()) break;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsAsciiIgnoringCase(entry.substr(0, equals), path)) return entry.substr(equals + 1);
  }
  return std::nullopt;
}

std::string EncodeVersionBlock(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string block(kVersionBlockMark);
  block += '\0';
  for (const auto& [path, value] : entries) {
    block += path + "=" + value;
    block += '\0';
  }
  // This extra zero byte forms the empty text that stops VerQueryValue.
  block += '\0';
  return block;
}

TVersionInfo::TVersionInfo(const std::string& fileName) : fileName_(fileName) {
  const std::uint32_t size = GetFileVersionInfoSize(fileName_, handle_);
  if (size == 0) return;
  buffer_.assign(size, '\0');
  // On a failed read or a wrong mark the buffer keeps its bytes, but valid_ stays false and Query
  // answers nothing.
  valid_ = GetFileVersionInfo(fileName_, handle_, size, buffer_.data());
}

std::optional<std::string_view> TVersionInfo::Query(std::string_view path) const {
  if (!valid_ || path.size() > kMaxQueryPath) return std::nullopt;
  return VerQueryValue(buffer_, path);
}

std::string TVersionInfo::TranslationKey() const {
  const auto table = Query("\\VarFileInfo\\Translation");
  if (!table) return {};
  const auto pairs = SplitAtBlanks(*table);
  // Only the first pair counts, and it must be exactly eight characters. "0a0b0c0d 01020304" gives
  // 0x0A0B and 0x0C0D, printed back in upper case as "0A0B0C0D".
  if (pairs.empty() || pairs[0].size() != 8) return {};
  const auto language = ParseHex(pairs[0].substr(0, 4));
  const auto codePage = ParseHex(pairs[0].substr(4, 4));
  if (!language || !codePage) return {};
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", *language, *codePage);
  return key;
}

std::optional<TFixedFileInfo> TVersionInfo::FixedInfo() const {
  const auto fixed = Query("\\");
  if (!fixed) return std::nullopt;
  const auto numbers = SplitAtBlanks(*fixed);
  // Fewer than two numbers gives nothing. Missing product halves stay zero and numbers past the
  // fourth are ignored, so "1 2A" gives FileVersionMS 1 and FileVersionLS 0x2A.
  if (numbers.size() < 2) return std::nullopt;
  std::uint32_t parsed[4] = {};
  for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) {
    const auto value = ParseHex(numbers[i]);
    if (!value) return std::nullopt;
    parsed[i] = *value;
  }
  return TFixedFileInfo{parsed[0], parsed[1], parsed[2], parsed[3]};
}

TFileVersionNumber TVersionInfo::FileVersionNumber() const {
  const auto fixed = FixedInfo();
  if (!fixed) return {};
  return {fixed->FileVersionMS, fixed->FileVersionLS};
}

std::string TVersionInfo::StringValue(const std::string& name) const {
  // With no translation table the key is empty and the path becomes "\StringFileInfo\\" plus the
  // name, which only an entry written that way matches.
  const auto value = Query("\\StringFileInfo\\" + TranslationKey() + "\\" + name);
  return value ? std::string(*value) : std::string();
}

std::string TVersionInfo::FileVersion() const {
  std::string text = StringValue("FileVersion");
  if (text.empty() && valid_) {
    if (const auto fixed = FixedInfo()) text = VersionNumberToString(fixed->FileVersionMS, fixed->FileVersionLS);
  }
  return text;
}

std::string VersionNumberToString(std::uint32_t most, std::uint32_t least) {
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", most >> 16, most & 0xFFFFu, least >> 16, least & 0xFFFFu);
  return text;
}

// Read through the link rather than by name: it opens the image that is running, also after its
// file was deleted or replaced by a newer build.
std::unique_ptr<TVersionInfo> OwnVersionInfo() { return std::make_unique<TVersionInfo>("/proc/self/exe"); }
