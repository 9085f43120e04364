// Arbitrary bytes as an executable file whose version block is sought: the section walk reads
// only inside the image, and a block found there is queried like the about box does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/elf_sections.h"
#include "support/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image(reinterpret_cast<const char*>(data), size);
  const auto place = FindElfSection(image, kVersionSectionName);
  std::string_view block;
  if (place) {
    if (place->Offset > image.size() || place->Size > image.size() - place->Offset) __builtin_trap();
    block = std::string_view(image).substr(place->Offset, place->Size);
  } else {
    // Without a section the bytes themselves are taken as a block.
    block = image;
  }
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\0C0904E4\\FileVersion",
                           "\\StringFileInfo\\\\Comments"}) {
    const auto value = VerQueryValue(block, path);
    if (value && (value->data() < block.data() || value->data() + value->size() > block.data() + block.size()))
      __builtin_trap();
  }
  return 0;
}
