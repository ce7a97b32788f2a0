// The bench's floor for Subfolders: a bare recursive walk of a folder tree, one getdents64 pass
// over each folder with a large buffer, each sub-folder opened relative to its parent, hidden
// entries left out, regular files counted by the type the call gives, nothing kept.
// Usage: walk_alone FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr long kBufferSize = 1 << 20;

long Walk(int fd, int depth) {
  static char buffers[17][kBufferSize];
  char* buffer = buffers[depth];
  long files = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, kBufferSize);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      if (d->d_name[0] == '.') continue;
      if (d->d_type == DT_REG) {
        ++files;
      } else if (d->d_type == DT_DIR && depth < 16) {
        const int sub = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub >= 0) {
          files += Walk(sub, depth + 1);
          close(sub);
        }
      }
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_alone FOLDER\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%ld\n", Walk(fd, 0));
  close(fd);
  return 0;
}
