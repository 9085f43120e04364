#pragma once
// Finding one named section in an ELF file without trusting any offset or count the file holds:
// every read is checked against the file's size before it is made.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Reads `count` bytes at `offset` into `into`; false when they cannot all be read.
using TReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t count)>;

struct TElfSectionPlace {
  std::uint64_t Offset;
  std::uint64_t Size;
};

// The file place of the first section called `name` that has content in the file, in an ELF
// file of either class and byte order; nothing for any other file or a malformed table.
std::optional<TElfSectionPlace> FindElfSection(const TReadAt& readAt, std::uint64_t fileSize,
                                               std::string_view name);

// The same over an image already in memory.
std::optional<TElfSectionPlace> FindElfSection(std::string_view image, std::string_view name);
