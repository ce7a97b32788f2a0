#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform::posix {

namespace {

// Renaming over a symbolic link would replace the link itself; replace what it points to.
std::string RenameTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

Replacement::Replacement(const std::string& path) : target_(RenameTarget(path)) {
  // Permission bits decide, also for root, for whom access checks always pass: a file or
  // folder that grants no write access is read-only, as on Windows.
  struct stat st;
  bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
                 access(target_.c_str(), W_OK) != 0)) {
    return;
  }
  if (!exists && errno != ENOENT) return;
  mode_t mode = exists ? (st.st_mode & 07777) : 0;

  std::string::size_type cut = target_.rfind('/');
  std::string folder = cut == std::string::npos ? "." : target_.substr(0, cut + 1);
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || (dir.st_mode & 0222) == 0) {
    return;
  }

  std::vector<char> name(target_.begin(), target_.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  temp_ = name.data();
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkostemp makes the file private; give it the replaced file's or the usual permissions.
  fchmod(fd_, mode);
}

Replacement::~Replacement() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

std::size_t Replacement::Write(const void* data, std::size_t n) {
  if (fd_ < 0 || failed_) return 0;
  // Blocks for a large write are allocated before it: ext4 allocates and flushes a file's
  // delayed blocks synchronously when the file is renamed over another, which for a
  // wallpaper-sized file costs as long as the whole write. A refusal changes nothing.
  if (n >= kPreallocateFrom) {
    fallocate(fd_, 0, static_cast<off_t>(written_), static_cast<off_t>(n));
  }
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  written_ += done;
  return done;
}

bool Replacement::Commit() {
  if (fd_ < 0 || failed_) return false;
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return false;
  if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

}  // namespace platform::posix
