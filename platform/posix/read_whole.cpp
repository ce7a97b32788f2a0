#include "platform/posix/read_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

Load ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  // Non-blocking, so that a fifo in the file's place cannot hang the run.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return Load{errno == ENOENT ? Load::kMissing : Load::kFailed, errno};
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Load{Load::kFailed, errno};
  if (!S_ISREG(st.st_mode)) return Load{Load::kFailed, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Load{Load::kFailed, errno};
    if (n == 0) return Load{};
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::posix
