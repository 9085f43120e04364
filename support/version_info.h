#pragma once
// The version data an executable carries: a version block that the build embeds in every program
// as the ELF section ".zt_version". The reader takes it from any file; a file without the block
// (or no ELF file at all) is simply not Valid.
//
// The block is a run of texts, each ended by a zero byte: first the mark "ZtVersionInfo1", then
// entries "path=value" up to an empty text or the block's end. Paths are those of a classic
// version resource, compared without regard to letter case:
//   "\"                          fixed block: file version most and least significant halves,
//                                then product version halves, as hexadecimal numbers
//   "\VarFileInfo\Translation"   translation table: pairs of language and code page, each pair
//                                eight hexadecimal digits ("0C0904E4"), separated by blanks
//   "\StringFileInfo\KEY\NAME"   a text of the string table for the translation KEY

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::string_view kVersionSectionName = ".zt_version";
inline constexpr std::string_view kVersionBlockMark = "ZtVersionInfo1";
// A block larger than this is not ours (the classic resource is at most 64 KiB too).
inline constexpr std::uint32_t kMaxVersionBlockSize = 65536;

struct TFixedFileInfo {
  std::uint32_t FileVersionMS = 0;
  std::uint32_t FileVersionLS = 0;
  std::uint32_t ProductVersionMS = 0;
  std::uint32_t ProductVersionLS = 0;
};

struct TFileVersionNumber {
  std::uint32_t Most = 0;
  std::uint32_t Least = 0;
};

class TVersionInfo {
public:
  // Reads the version block once. Never fails for a file without one (or missing, or not ELF).
  explicit TVersionInfo(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }
  bool Valid() const { return valid_; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(buffer_.size()); }
  const std::string& Buffer() const { return buffer_; }
  // What the size query hands to the read: the block's place in the file.
  std::uint64_t Handle() const { return handle_; }

  // Language and code page of the first translation, eight upper-case hex digits; empty when
  // there is no table.
  std::string TranslationKey() const;
  std::optional<TFixedFileInfo> FixedInfo() const;
  // Zero halves when there is no fixed block.
  TFileVersionNumber FileVersionNumber() const;
  // The entry under "\StringFileInfo\" + TranslationKey() + "\" + name, or empty text.
  std::string StringValue(const std::string& name) const;
  std::string Comments() const { return StringValue("Comments"); }
  std::string LegalCopyright() const { return StringValue("LegalCopyright"); }
  // The "FileVersion" text, or else (for a Valid block) the fixed block's number.
  std::string FileVersion() const;

private:
  std::optional<std::string_view> Query(std::string_view path) const;

  std::string fileName_;
  bool valid_ = false;
  std::string buffer_;
  std::uint64_t handle_ = 0;
};

// "%d.%d.%d.%d" of the four 16-bit parts, most significant first.
std::string VersionNumberToString(std::uint32_t most, std::uint32_t least);
// The version block of the running program's image, read through /proc/self/exe.
std::unique_ptr<TVersionInfo> OwnVersionInfo();

// The platform calls the reader stands on. The size query gives the block's size (0 when the file
// has none) and sets `handle` to its place; the read fills `size` bytes and checks the mark.
std::uint32_t GetFileVersionInfoSize(const std::string& fileName, std::uint64_t& handle);
bool GetFileVersionInfo(const std::string& fileName, std::uint64_t handle, std::uint32_t size, char* buffer);
// The value of one path in a block, or nothing when the block or the path does not hold it.
std::optional<std::string_view> VerQueryValue(std::string_view block, std::string_view path);

// A block holding the given entries (path, value) in order, as the build writes it.
std::string EncodeVersionBlock(const std::vector<std::pair<std::string, std::string>>& entries);
