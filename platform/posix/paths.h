// Paths as the POSIX side cuts them (at their last '/'), and the system's words for errors.
#pragma once

#include <cstring>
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

// The system's words for an errno value ("Permission denied").
inline std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace platform::posix
