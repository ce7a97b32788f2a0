/*
 * Reads regular files through a descriptor and hands writes on to a Replacement. Both openers
 * answer nullptr on failure, so a caller that gets an object starts with a usable file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix.h"
#include "platform/posix/replace_file.h"

namespace platform::posix {

namespace {

class PosixReadableFile : public ReadableFile {
 public:
  // Takes over fd, which the destructor closes; size is the one found at opening and is not
  // refreshed.
  PosixReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { close(fd_); }
  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    // read may deliver less than asked, so it is repeated until n bytes are there. End of file and
    // an error both give a short count.
    while (done < n) {
      ssize_t r = ::read(fd_, p + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(const std::string& path) : replacement_(path) {}
  bool ok() const { return replacement_.ok(); }
  std::size_t Write(const void* data, std::size_t n) override {
    return replacement_.Write(data, n);
  }
  bool Commit() override { return replacement_.Commit(); }

 private:
  Replacement replacement_;
};

}  // namespace

std::unique_ptr<ReadableFile> PosixFiles::OpenForReading(const std::string& path) {
  // Non-blocking, so that a fifo put in the file's place cannot hang the run; only regular
  // files are opened, as CreateFile opens no folder.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // The open descriptor is examined, not the path, so the check holds for the very file that is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Only the opening needed O_NONBLOCK; the other flags stay.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixReadableFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<WritableFile> PosixFiles::CreateReplacement(const std::string& path) {
  auto file = std::make_unique<PosixWritableFile>(path);
  if (!file->ok()) return nullptr;
  return file;
}

}  // namespace platform::posix
