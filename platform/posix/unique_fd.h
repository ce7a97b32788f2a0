// A file descriptor owned by one object and closed when that object goes, so that no early
// return has to close it by hand.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/posix_error.h"

namespace platform::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, for a caller that must know whether closing worked (a written file's last
  // blocks may fail only then): 0, or -1 with errno set.
  int Close() { return fd_ < 0 ? 0 : ::close(release()); }

 private:
  int fd_ = -1;
};

// Opens path for flags (O_CLOEXEC added; mode for O_CREAT) when it is a regular file, as
// CreateFile opens no folder (EISDIR for a folder, NotARegularFile() for anything else). It is
// opened without blocking and then switched back, so that a fifo put in the file's place cannot
// hang the run. size: the file's size.
inline Status OpenRegularFile(const std::string& path, int flags, UniqueFd& fd,
                              off_t* size = nullptr, mode_t mode = 0666) {
  fd.reset(open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd.ok()) return PosixError(errno);
  struct stat st;
  Status status;
  if (fstat(fd.get(), &st) != 0) {
    status = PosixError(errno);
  } else if (S_ISDIR(st.st_mode)) {
    status = PosixError(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    status = NotARegularFile();
  }
  if (!status.ok()) {
    fd.reset();
    return status;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (size != nullptr) *size = st.st_size;
  return Status();
}

}  // namespace platform::posix
