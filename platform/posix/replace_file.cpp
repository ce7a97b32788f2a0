#include "platform/posix/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/paths.h"
#include "platform/posix/posix_error.h"

namespace platform::posix {

namespace {

Status Refused(int error) { return PosixError(error); }

// Whether following the symbolic link of lstat result link, found in folder, is what the
// kernel's protected_symlinks rule allows: in a sticky folder that anyone may write (/tmp), only
// a link of the runner's own or of the folder's owner. A link planted there by another user
// could point at any file the runner may write.
bool MayFollow(const std::string& folder, const struct stat& link) {
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0) return true;  // the walk itself fails later
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (dir.st_mode & kShared) != kShared || link.st_uid == geteuid() ||
         link.st_uid == dir.st_uid;
}

// path with every symbolic link in it resolved, so that a rename replaces what a link points
// to rather than the link itself. Names that do not exist yet are kept as they are.
Status ResolveLinks(const std::string& path, std::string& resolved) {
  constexpr int kMaxLinks = 40;                         // as the kernel allows
  std::string done = path.starts_with('/') ? "/" : "";  // holds no link
  std::string rest = path;
  int links = 0;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    std::string next = done.empty() || done.ends_with('/') ? done + part : done + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return Refused(ELOOP);
    if (!MayFollow(done.empty() ? "." : done, st)) {
      return Status::Error(next + " is another user's symbolic link in a shared folder");
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(next.c_str(), buffer.data(), buffer.size());
    if (n < 0) return Refused(errno);
    if (static_cast<std::size_t>(n) >= buffer.size()) return Status::Error(next + " changed");
    const std::string destination(buffer.data(), static_cast<std::size_t>(n));
    rest = rest.empty() ? destination : destination + "/" + rest;
    if (destination.starts_with('/')) done = "/";
  }
  resolved = done.empty() ? std::string(".") : done;
  return Status();
}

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
// grants no write access is read-only, as on Windows. existing: the target's details, when
// there is one.
Status CheckTarget(const std::string& target, std::optional<struct stat>& existing) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    existing.reset();
    return errno == ENOENT ? Status() : Refused(errno);
  }
  existing = st;
  if (S_ISDIR(st.st_mode)) return Refused(EISDIR);
  if (!S_ISREG(st.st_mode)) return NotARegularFile();
  if ((st.st_mode & 0222) == 0) return Refused(EACCES);
  if (access(target.c_str(), W_OK) != 0) return Refused(errno);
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

// Whether name is one that CreateNewFile gives a new file beside the file called base.
bool IsNewFileName(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  if (!name.starts_with(kNewFileMark)) return false;
  name.remove_prefix(kNewFileMark.size());
  // mkostemp's six characters.
  return name.size() == 6 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// The mount a descriptor's file lies on; 0 when the system does not say.
std::uint64_t MountOf(int fd) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &sx) != 0) return 0;
  return (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
}

// Whether a file may be renamed over or into: an immutable or append-only file or folder
// refuses it. A file system that keeps no such flags refuses nothing.
bool FlagsAllowRename(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
  }
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0;
}

// Whether fd's file lies on a local file system whose rename and permission rules are the
// kernel's own: network and user-space file systems may refuse what these checks allow.
bool OnLocalFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

// Whether fd's file holds exactly bytes.
bool Holds(int fd, std::string_view bytes) {
  std::vector<char> buffer(std::min<std::size_t>(bytes.size() + 1, std::size_t{1} << 16));
  std::size_t at = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return at == bytes.size();
    const std::size_t got = static_cast<std::size_t>(n);
    if (got > bytes.size() - at || std::memcmp(buffer.data(), bytes.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
}

// Whether target already holds bytes and a replacement of it would have been stored and
// renamed into place: the same checks as a Replacement, then every step of its write into an
// unnamed file in the folder, and what the rename asks of the folder and the target. Any
// doubt answers no, and the caller replaces the file, failing as it always does.
bool SameBytesWouldReplace(const std::string& path, std::string_view bytes) {
  std::string target;
  std::optional<struct stat> existing;
  if (!ResolveLinks(path, target).ok() || !CheckTarget(target, existing).ok() || !existing ||
      !CheckFolder(target).ok()) {
    return false;
  }
  // As a Replacement would before making its new file.
  RemoveLeftNewFiles(target, existing->st_uid);
  // The new file's name, target + kNewFileMark + six characters, must fit as mkostemp would
  // need it to.
  const std::size_t longer = kNewFileMark.size() + 6;
  const std::string_view name = std::string_view(target).substr(target.rfind('/') + 1);
  if (target.size() + longer >= PATH_MAX || name.size() + longer > NAME_MAX) return false;

  UniqueFd file;
  if (!OpenRegularFile(target, O_RDONLY, file).ok()) return false;
  struct stat st;
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != bytes.size() || !Holds(file.get(), bytes)) {
    return false;
  }
  UniqueFd folder(open(OpenableFolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat dir;
  if (!folder.ok() || fstat(folder.get(), &dir) != 0) return false;
  // The rename: within one mount, no mount point, no flag that forbids it, and in a sticky
  // folder only by the owner of the file or of the folder.
  const std::uint64_t mount = MountOf(file.get());
  if (mount == 0 || mount != MountOf(folder.get()) || st.st_dev != dir.st_dev) return false;
  if (!OnLocalFileSystem(folder.get())) return false;
  if (!FlagsAllowRename(file.get()) || !FlagsAllowRename(folder.get())) return false;
  if ((dir.st_mode & S_ISVTX) != 0 && geteuid() != st.st_uid && geteuid() != dir.st_uid) {
    return false;
  }

  // The new file: created in the folder and written as a Replacement writes, but unnamed, so
  // that nothing is left of it. The file size limit and a full disk refuse it here as there.
  UniqueFd probe(openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!probe.ok()) return false;
  if (bytes.size() >= std::size_t{1} << 20) {
    fallocate(probe.get(), 0, 0, static_cast<off_t>(bytes.size()));
  }
  if (!WriteAll(probe.get(), bytes.data(), bytes.size()).ok()) return false;
  // The new name's entry may need a block of its own.
  struct statvfs space;
  if (fstatvfs(probe.get(), &space) != 0 || space.f_bavail == 0) return false;
  return probe.Close() == 0;
}

}  // namespace

void RemoveLeftNewFiles(const std::string& target, std::optional<uid_t> owner) {
  const std::string folder = OpenableFolderOf(target);
  const std::string base = target.substr(FolderOf(target).size());
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    if (!IsNewFileName(entry->d_name, base)) continue;
    struct stat st;
    // Only a plain file of this runner's, or of the target's owner (a run as root gives its
    // new file the owner of the file it replaces), and linked nowhere else.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || (st.st_uid != geteuid() && (!owner || st.st_uid != *owner)) ||
        now - st.st_mtime < kLeftNewFileAge) {
      continue;
    }
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

Replacement::Replacement(const std::string& path, Durability durability) : durability_(durability) {
  status_ = ResolveLinks(path, target_);
  std::optional<struct stat> existing;
  if (status_.ok()) status_ = CheckTarget(target_, existing);
  if (status_.ok()) status_ = CheckFolder(target_);
  if (status_.ok()) {
    RemoveLeftNewFiles(target_, existing ? std::optional<uid_t>(existing->st_uid) : std::nullopt);
    status_ = CreateNewFile(existing);
  }
}

Status Replacement::CreateNewFile(const std::optional<struct stat>& existing) {
  std::vector<char> name(target_.begin(), target_.end());
  for (char c : kNewFileMark) name.push_back(c);
  for (char c : std::string_view("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  fd_.reset(mkostemp(name.data(), O_CLOEXEC));
  if (!fd_.ok()) return Refused(errno);
  temp_ = name.data();
  mode_t mode;
  if (existing) {
    // The replaced file's owner and group, where this runner may give them (root may; a user
    // may give a group of its own), as careful editors do: a run as root must not leave the
    // user a settings file it can no longer write. Set before the mode, which a change of
    // owner may clear bits of.
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      if (fchown(fd_.get(), existing->st_uid, existing->st_gid) != 0) {
        [[maybe_unused]] int ignored = fchown(fd_.get(), static_cast<uid_t>(-1), existing->st_gid);
      }
    }
    mode = existing->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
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
  // Most runs write back what the file already holds: the file and its folder need not wait
  // for the disk again, as long as every refusal of the write still ends it.
  if (SameBytesWouldReplace(path, bytes)) return Status();
  Replacement replacement(path, durability);
  Status status = replacement.status();
  if (status.ok()) status = replacement.Write(bytes.data(), bytes.size());
  if (status.ok()) status = replacement.Commit();
  return status;
}

InPlaceFile::InPlaceFile(const std::string& path) {
  std::string target;
  status_ = ResolveLinks(path, target);
  std::optional<struct stat> existing;
  if (status_.ok()) status_ = CheckTarget(target, existing);
  if (status_.ok() && !existing) status_ = CheckFolder(target);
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

FileLock::FileLock(const std::string& path, std::chrono::milliseconds wait) {
  const std::string name = path + std::string(kLockFileSuffix);
  // Private to its owner, so that nobody else can open it and hold it; never through a link.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  struct stat st, dir;
  const bool have_dir = stat(OpenableFolderOf(name).c_str(), &dir) == 0;
  // A folder without write bits takes no new file, also from root (the rule of CheckFolder).
  bool created = have_dir && (dir.st_mode & 0222) != 0;
  if (created) fd_.reset(open(name.c_str(), kFlags | O_EXCL, 0600));
  if (!fd_.ok() && (!created || errno == EEXIST)) {
    created = false;
    fd_.reset(open(name.c_str(), kFlags & ~O_CREAT));
  }
  if (!fd_.ok()) return;  // a folder that takes no new file: the write fails on its own
  if (created && have_dir && dir.st_uid != geteuid()) {
    // A run as root in a user's folder: the user's own runs must still be able to open it.
    [[maybe_unused]] int ignored = fchown(fd_.get(), dir.st_uid, dir.st_gid);
  } else if (fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
             (st.st_uid != geteuid() && (!have_dir || st.st_uid != dir.st_uid))) {
    // Not ours to wait for: someone else's file, which anyone might be holding.
    fd_.reset();
    foreign_ = true;
    return;
  }
  // The last turn's mark: the lock file's last change, which each holder sets.
  const auto turn_of = [this] {
    struct stat now {};
    if (fstat(fd_.get(), &now) != 0) return std::pair<std::time_t, long>{0, 0};
    return std::pair<std::time_t, long>{now.st_mtim.tv_sec, now.st_mtim.tv_nsec};
  };
  auto seen = turn_of();
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      fd_.reset();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (const auto turn = turn_of(); turn != seen) {
      seen = turn;  // another holder: its own turn is waited for afresh
      deadline = now + wait;
    }
    if (now >= deadline) {
      fd_.reset();
      status_ = Status::Error("locked: another process has held " + name + " for " +
                              std::to_string(wait.count() / 1000) + " s");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This turn marked, for those who wait; the lock holds whether or not the mark is set.
  [[maybe_unused]] const int marked = futimens(fd_.get(), nullptr);
}

}  // namespace platform::posix
