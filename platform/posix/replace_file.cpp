#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/posix/paths.h"
#include "platform/posix/posix_error.h"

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

Status Refused(int error) { return PosixError(error); }

int FsyncRetrying(int fd) {
  int r;
  while ((r = fsync(fd)) != 0 && errno == EINTR) {
  }
  return r;
}

// Makes a rename in folder last: without it the new name may be lost with the power, and the
// old file come back. A folder that cannot be opened or synced keeps the rename all the same.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) FsyncRetrying(fd.get());
}

// Permission bits decide, also for root, for whom access checks always pass: a file that
// grants no write access is read-only, as on Windows.
Status CheckTarget(const std::string& target, bool& exists, mode_t& mode) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    exists = false;
    return errno == ENOENT ? Status() : Refused(errno);
  }
  exists = true;
  if (S_ISDIR(st.st_mode)) return Refused(EISDIR);
  if (!S_ISREG(st.st_mode)) return NotARegularFile();
  if ((st.st_mode & 0222) == 0) return Refused(EACCES);
  if (access(target.c_str(), W_OK) != 0) return Refused(errno);
  mode = st.st_mode & 07777;
  return Status();
}

// The same for the folder that receives a new file.
Status CheckFolder(const std::string& target) {
  const std::string folder = OpenableFolderOf(target);
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0) return Refused(errno);
  if (!S_ISDIR(dir.st_mode)) return Refused(ENOTDIR);
  if ((dir.st_mode & 0222) == 0) return Refused(EACCES);
  return Status();
}

// Stores all n bytes at fd's position; a write that stores nothing is a full disk.
Status WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Refused(errno);
    if (w == 0) return Refused(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return Status();
}

// Stores all n bytes at offset; a write that stores nothing is a full disk.
Status WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Refused(errno);
    if (w == 0) return Refused(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return Status();
}

// The file gets its blocks now: a full disk fails here, before any row is decoded, and ext4
// need not allocate and flush delayed blocks when the file is renamed. File systems without
// fallocate get the size alone, their blocks allocated as the bytes come.
Status SetFileSize(int fd, std::uint64_t size) {
  if (size == 0) return Status();
  int r;
  while ((r = fallocate(fd, 0, 0, static_cast<off_t>(size))) != 0 && errno == EINTR) {
  }
  if (r == 0) return Status();
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return Refused(errno);
  while ((r = ftruncate(fd, static_cast<off_t>(size))) != 0 && errno == EINTR) {
  }
  return r == 0 ? Status() : Refused(errno);
}

}  // namespace

Replacement::Replacement(const std::string& path, Durability durability)
    : target_(RenameTarget(path)), durability_(durability) {
  bool exists = false;
  mode_t mode = 0;
  status_ = CheckTarget(target_, exists, mode);
  if (status_.ok()) status_ = CheckFolder(target_);
  if (status_.ok()) status_ = CreateNewFile(exists, mode);
}

Status Replacement::CreateNewFile(bool exists, mode_t mode) {
  std::vector<char> name(target_.begin(), target_.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  fd_.reset(mkostemp(name.data(), O_CLOEXEC));
  if (!fd_.ok()) return Refused(errno);
  temp_ = name.data();
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkostemp makes the file private; give it the replaced file's or the usual permissions.
  fchmod(fd_.get(), mode);
  return Status();
}

Replacement::~Replacement() {
  fd_.reset();
  if (!temp_.empty()) unlink(temp_.c_str());
}

Status Replacement::Write(const void* data, std::size_t n) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  // Blocks for a large write are allocated before it: ext4 allocates and flushes a file's
  // delayed blocks synchronously when the file is renamed over another, which for a
  // wallpaper-sized file costs as long as the whole write. A refusal changes nothing.
  if (n >= kPreallocateFrom) {
    fallocate(fd_.get(), 0, static_cast<off_t>(written_), static_cast<off_t>(n));
  }
  if (Status written = WriteAll(fd_.get(), data, n); !written.ok()) return status_ = written;
  written_ += n;
  return Status();
}

Status Replacement::SetSize(std::uint64_t size) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status sized = SetFileSize(fd_.get(), size); !sized.ok()) return status_ = sized;
  return Status();
}

Status Replacement::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status written = WriteAllAt(fd_.get(), offset, data, n); !written.ok()) {
    return status_ = written;
  }
  return Status();
}

// The new file's bytes reach the disk before its name replaces the old one's.
Status Replacement::Sync() {
  if (durability_ == Durability::kUnsynced) return Status();
  // A file system that cannot sync (EINVAL) has nothing to wait for.
  if (FsyncRetrying(fd_.get()) != 0 && errno != EINVAL) return Refused(errno);
  return Status();
}

Status Replacement::Commit() {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status synced = Sync(); !synced.ok()) return status_ = synced;
  if (fd_.Close() != 0) return status_ = Refused(errno);
  if (rename(temp_.c_str(), target_.c_str()) != 0) return status_ = Refused(errno);
  temp_.clear();
  if (durability_ == Durability::kSynced) SyncFolder(OpenableFolderOf(target_));
  return Status();
}

Status ReplaceFile(const std::string& path, std::string_view bytes, Durability durability) {
  Replacement replacement(path, durability);
  Status status = replacement.status();
  if (status.ok()) status = replacement.Write(bytes.data(), bytes.size());
  if (status.ok()) status = replacement.Commit();
  return status;
}

InPlaceFile::InPlaceFile(const std::string& path) {
  const std::string target = RenameTarget(path);
  bool exists = false;
  mode_t mode = 0;
  status_ = CheckTarget(target, exists, mode);
  if (status_.ok() && !exists) status_ = CheckFolder(target);
  if (!status_.ok()) return;
  status_ = OpenRegularFile(target, O_WRONLY | O_CREAT | O_TRUNC, fd_);
}

Status InPlaceFile::Write(const void* data, std::size_t n) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status written = WriteAll(fd_.get(), data, n); !written.ok()) return status_ = written;
  return Status();
}

Status InPlaceFile::SetSize(std::uint64_t size) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status sized = SetFileSize(fd_.get(), size); !sized.ok()) return status_ = sized;
  return Status();
}

Status InPlaceFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (Status written = WriteAllAt(fd_.get(), offset, data, n); !written.ok()) {
    return status_ = written;
  }
  return Status();
}

Status InPlaceFile::Commit() {
  if (!status_.ok()) return status_;
  if (!fd_.ok()) return status_ = Status::Error("already committed");
  if (fd_.Close() != 0) return status_ = Refused(errno);
  return Status();
}

FolderLock::FolderLock(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.ok()) {
    status_ = PosixError(errno);
    return;
  }
  while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace platform::posix
