// The bench's floor for writing: SIZE bytes written into a new file beside TARGET, its blocks
// allocated first, and renamed over TARGET, as a run replaces the wallpaper bitmap (not
// synced). Usage: write_alone TARGET SIZE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_alone TARGET SIZE\n");
    return 2;
  }
  const std::string target = argv[1];
  const auto size = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  std::string temp = target + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    std::perror(temp.c_str());
    return 1;
  }
  fchmod(fd, 0644);
  if (size > 0) fallocate(fd, 0, 0, static_cast<off_t>(size));
  // Pieces of the size a run's batches of rows have.
  std::vector<char> piece(std::size_t{1} << 20, '\x5a');
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = size - done < piece.size() ? size - done : piece.size();
    const ssize_t w = pwrite(fd, piece.data(), n, static_cast<off_t>(done));
    if (w <= 0) {
      std::perror("pwrite");
      unlink(temp.c_str());
      return 1;
    }
    done += static_cast<std::size_t>(w);
  }
  if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    unlink(temp.c_str());
    return 1;
  }
  return 0;
}
