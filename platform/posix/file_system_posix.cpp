#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/paths.h"
#include "platform/posix/posix.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

// The files a run replaces through this interface are wallpaper bitmaps, which the next run
// builds anew from its picture: they are not waited for on the disk.
constexpr Durability kReplacementDurability = Durability::kUnsynced;

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override {
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::read(fd_.get(), p + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

// A Replacement or an InPlaceFile, which offer the same operations.
template <typename File>
class PosixWritableFile : public WritableFile {
 public:
  template <typename... Args>
  explicit PosixWritableFile(Args&&... args) : file_(std::forward<Args>(args)...) {}
  const File& file() const { return file_; }
  Status Write(const void* data, std::size_t n) override { return file_.Write(data, n); }
  Status SetSize(std::uint64_t size) override { return file_.SetSize(size); }
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    return file_.WriteAt(offset, data, n);
  }
  Status Commit() override { return file_.Commit(); }

 private:
  File file_;
};

class PosixFileSystem : public FileSystem {
 public:
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    UniqueFd fd;
    off_t size = 0;
    if (Status opened = OpenRegularFile(path, O_RDONLY, fd, &size); !opened.ok()) return opened;
    *file = std::make_unique<PosixReadableFile>(std::move(fd), static_cast<std::uint64_t>(size));
    return Status();
  }

  Status CreateReplacement(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    auto replacement =
        std::make_unique<PosixWritableFile<Replacement>>(path, kReplacementDurability);
    if (replacement->file().ok()) {
      *file = std::move(replacement);
      return Status();
    }
    // A file that may be written where no new file may be made beside it (a shared folder
    // with one writable file, a name at the length limit) is written in place; the in-place
    // open refuses a target that is read-only itself, as the replacement did. Any other
    // failure, a full disk above all, keeps the old file rather than truncate it first.
    const Status::Code code = replacement->file().status().code();
    if (code != Status::Code::kPermission && code != Status::Code::kNameTooLong) {
      return replacement->file().status();
    }
    replacement.reset();
    auto in_place = std::make_unique<PosixWritableFile<InPlaceFile>>(path);
    if (!in_place->file().ok()) return in_place->file().status();
    *file = std::move(in_place);
    return Status();
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace platform::posix
