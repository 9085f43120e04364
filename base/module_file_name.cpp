#include "base/module_file_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

std::string ModuleFileName() {
  std::string path(256, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      // A program file replaced while it runs (a rebuild, an upgrade) reads back with this mark.
      constexpr std::string_view kDeleted = " (deleted)";
      struct stat info {};
      if (path.ends_with(kDeleted) && ::stat(path.c_str(), &info) != 0) path.resize(path.size() - kDeleted.size());
      return path;
    }
    path.resize(path.size() * 4);
  }
  return {};
}
