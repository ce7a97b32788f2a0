/*
 * Reads a regular file to its end into a string and hands back a failed open or read as a Status.
 */
#include "platform/posix/read_whole.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

Status ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  UniqueFd fd;
  off_t size = 0;
  if (Status opened = OpenRegularFile(path, O_RDONLY, fd, &size); !opened.ok()) return opened;
  // The size just saves reallocations: the loop goes on until read gives 0, so a file that has
  // grown is still read to its end.
  out.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PosixError(errno);
    if (n == 0) return Status();
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::posix
