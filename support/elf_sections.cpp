/*
 * Finds one named section in an ELF file through a caller-supplied reader, checking every offset
 * and length against the file size before reading. The identification bytes select the class and
 * byte order, which TLayout then applies to every later multi-byte field. The section header table
 * is walked entry by entry; entry 0 supplies the real count and the names index when the main
 * header marks them as extended. Each entry's name is compared inside the names section, and the
 * first matching section with content wins. The in-memory overload wraps a string_view in a
 * bounds-checked reader.
 */
#include "support/elf_sections.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSectionWithoutContent = 8;  // SHT_NOBITS
constexpr std::uint16_t kIndexInFirstSection = 0xFFFF;  // SHN_XINDEX
// Far more sections than any linker writes; bounds the walk over a hostile table.
constexpr std::uint64_t kMaxSections = 1u << 20;

struct TLayout {
  bool wide;          // ELFCLASS64
  bool bigEndian;
  // Builds the value most significant byte first: for little-endian data the index runs from the
  // last byte down, so bytes 34 12 with width 2 give 0x1234.
  std::uint64_t Unsigned(const unsigned char* at, int width) const {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const int index = bigEndian ? i : width - 1 - i;
      value = (value << 8) | at[index];
    }
    return value;
  }
  int Word() const { return wide ? 8 : 4; }  // width of addresses, offsets and sizes
  std::size_t SectionHeaderSize() const { return wide ? 64 : 40; }
};

struct TSectionHeader {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
};

TSectionHeader DecodeSectionHeader(const TLayout& layout, const unsigned char* at) {
  TSectionHeader header{};
  header.name = static_cast<std::uint32_t>(layout.Unsigned(at, 4));
  header.type = static_cast<std::uint32_t>(layout.Unsigned(at + 4, 4));
  // In 64-bit entries the flags and address fields are 8 bytes each, which moves offset to byte
  // 24; in 32-bit entries they are 4 bytes, so offset sits at 16.
  if (layout.wide) {
    header.offset = layout.Unsigned(at + 24, 8);
    header.size = layout.Unsigned(at + 32, 8);
    header.link = static_cast<std::uint32_t>(layout.Unsigned(at + 40, 4));
  } else {
    header.offset = layout.Unsigned(at + 16, 4);
    header.size = layout.Unsigned(at + 20, 4);
    header.link = static_cast<std::uint32_t>(layout.Unsigned(at + 24, 4));
  }
  return header;
}

bool FitsInFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // Subtracting instead of adding offset and size keeps a huge size from wrapping past fileSize.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

std::optional<TElfSectionPlace> FindElfSection(const TReadAt& readAt, std::uint64_t fileSize,
                                               std::string_view name) {
  unsigned char header[64];
  // 52 bytes is the smaller, 32-bit header; the first 16 bytes decide which size to read next.
  if (fileSize < 52 || !readAt(0, header, 16)) return std::nullopt;
  if (std::memcmp(header, "\x7f" "ELF", 4) != 0) return std::nullopt;
  if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2)) return std::nullopt;
  const TLayout layout{header[4] == 2, header[5] == 2};
  const std::size_t headerSize = layout.wide ? 64 : 52;
  if (fileSize < headerSize || !readAt(0, header, headerSize)) return std::nullopt;

  const std::uint64_t tableOffset = layout.wide ? layout.Unsigned(header + 0x28, 8) : layout.Unsigned(header + 0x20, 4);
  const std::size_t tail = layout.wide ? 0x3A : 0x2E;
  const std::uint64_t entrySize = layout.Unsigned(header + tail, 2);
  std::uint64_t count = layout.Unsigned(header + tail + 2, 2);
  std::uint64_t namesIndex = layout.Unsigned(header + tail + 4, 2);
  // A shorter entry would make DecodeSectionHeader read past the entry buffer.
  if (tableOffset == 0 || entrySize < layout.SectionHeaderSize()) return std::nullopt;

  std::vector<unsigned char> entry(entrySize);
  auto readEntry = [&](std::uint64_t index) -> std::optional<TSectionHeader> {
    // Entry 0 stays readable while count is still 0, because that entry holds the real count.
    if (index >= count && !(index == 0 && count == 0)) return std::nullopt;
    const std::uint64_t offset = tableOffset + index * entrySize;
    // Index is below count here, and count is capped at kMaxSections with a 16-bit entrySize, so
    // the product cannot overflow.
    if (!FitsInFile(tableOffset, (index + 1) * entrySize, fileSize)) return std::nullopt;
    if (!readAt(offset, entry.data(), entry.size())) return std::nullopt;
    return DecodeSectionHeader(layout, entry.data());
  };

  // Many sections: the real count and the names' index move into the first header.
  if (count == 0 || namesIndex == kIndexInFirstSection) {
    const auto first = readEntry(0);
    if (!first) return std::nullopt;
    if (count == 0) count = first->size;
    if (namesIndex == kIndexInFirstSection) namesIndex = first->link;
  }
  if (count == 0 || count > kMaxSections || !FitsInFile(tableOffset, count * entrySize, fileSize))
    return std::nullopt;

  const auto names = readEntry(namesIndex);
  if (!names || names->type == kSectionWithoutContent || !FitsInFile(names->offset, names->size, fileSize))
    return std::nullopt;

  // A name matches when the bytes at its place are the wanted text and its terminating zero.
  std::string wanted(name);
  // The trailing zero stops a longer name such as the wanted text plus a suffix from matching.
  wanted += '\0';
  std::string found(wanted.size(), '\0');
  for (std::uint64_t index = 0; index < count; ++index) {
    const auto section = readEntry(index);
    if (!section) return std::nullopt;
    if (section->type == kSectionWithoutContent) continue;
    // Skips names that start past the string table or leave too few bytes for the wanted text and
    // its zero, so the read stays inside that section.
    if (section->name >= names->size || names->size - section->name < wanted.size()) continue;
    if (!readAt(names->offset + section->name, found.data(), found.size())) return std::nullopt;
    if (found != wanted) continue;
    if (!FitsInFile(section->offset, section->size, fileSize)) return std::nullopt;
    return TElfSectionPlace{section->offset, section->size};
  }
  return std::nullopt;
}

std::optional<TElfSectionPlace> FindElfSection(std::string_view image, std::string_view name) {
  const TReadAt readAt = [image](std::uint64_t offset, void* into, std::size_t count) {
    if (offset > image.size() || count > image.size() - offset) return false;
    std::memcpy(into, image.data() + offset, count);
    return true;
  };
  return FindElfSection(readAt, image.size(), name);
}
