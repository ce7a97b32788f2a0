// Paths as the POSIX side cuts them (at their last '/').
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// The folder of path, up to and including its last '/'; "" when path names no folder.
inline std::string FolderOf(std::string_view path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// The folder of path as a name that opens it: the current folder when path names none.
inline std::string OpenableFolderOf(std::string_view path) {
  std::string folder = FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace platform::posix
