// Atomic replacement of a file: a new file beside it, renamed over it once complete.
#pragma once

#include <string>

namespace platform::posix {

class Replacement {
 public:
  // Opens a new, exclusively created file beside path. Fails (ok() false) when the folder is
  // missing or unwritable, or when an existing path is no regular file or grants no write
  // access in its permission bits (treated as read-only, also for root).
  explicit Replacement(const std::string& path);
  ~Replacement();  // removes the new file unless committed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Returns how many bytes were stored.
  std::size_t Write(const void* data, std::size_t n);
  // Puts the new file in the target's place.
  bool Commit();

 private:
  std::string target_;  // the path renamed over (a symbolic link's destination)
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::size_t written_ = 0;
  static constexpr std::size_t kPreallocateFrom = std::size_t{1} << 20;
};

}  // namespace platform::posix
