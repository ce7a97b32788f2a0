// A fresh folder of a test's own, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace platform::testing {

class TempDir {
 public:
  // A new folder under the system's temporary folder, named from prefix.
  explicit TempDir(const std::string& prefix = "solvane");
  ~TempDir();  // makes its content writable again first, so that removal cannot fail
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with its separator, as the program names folders.
  std::string folder() const;
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole files, byte for byte.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace platform::testing
