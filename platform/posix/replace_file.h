// Atomic replacement of a file: a new file beside it, renamed over it once complete; and the
// file written in place, where no new file may be made beside it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

// Whether a commit waits until the new file and its name are on the disk. A synced
// replacement survives a power cut as the old file or as the new one, never as a file cut
// short; an unsynced one may come back empty or partly written, for files the next run
// rebuilds anyway.
enum class Durability { kSynced, kUnsynced };

// A new file is named after its target, this mark and six random characters:
// "Solvane.ini.solvane-a8F3kq". The mark tells a run's own new files from the user's.
inline constexpr std::string_view kNewFileMark = ".solvane-";
// How old a new file left beside its target must be (by its last change) before a run takes
// it for one that a killed run left: far longer than any run writes.
inline constexpr std::time_t kLeftNewFileAge = 60 * 60;

// Removes the new files that killed runs left beside target (its links resolved): those named
// as a Replacement names its new file, plain files linked nowhere else, of this runner's or
// of owner (the target's), unchanged for kLeftNewFileAge. A run in progress changes its file
// far more often.
void RemoveLeftNewFiles(const std::string& target, std::optional<uid_t> owner);

class Replacement {
 public:
  // Opens a new, exclusively created file beside path, with the owner, group and mode of the
  // file it replaces, where the runner may set them. Fails (status() not ok) when the folder
  // is missing or unwritable, or when an existing path is no regular file or grants no write
  // access in its permission bits (treated as read-only, also for root). A folder that
  // refuses the new file (EACCES, EPERM, or no write bit) gives code kPermission, a new name
  // too long kNameTooLong, as a read-only target does: a full disk or an I/O error never. A
  // path through a symbolic link that the kernel's protected_symlinks rule would not follow
  // (another user's, in a sticky folder that anyone may write, unless the folder is its
  // owner's) is refused too, with code kOther. New files that killed runs left beside path
  // are removed first (RemoveLeftNewFiles).
  explicit Replacement(const std::string& path, Durability durability = Durability::kSynced);
  ~Replacement();  // removes the new file unless committed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }
  // Stores all n bytes, or fails; after a failure nothing more is stored.
  Status Write(const void* data, std::size_t n);
  // Gives the new file its final size, its blocks allocated where the file system can.
  Status SetSize(std::uint64_t size);
  // Stores all n bytes at offset, or fails; after a failure nothing more is stored.
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  // Puts the new file in the target's place.
  Status Commit();

 private:
  Status CreateNewFile(const std::optional<struct stat>& existing);
  Status Sync();

  std::string target_;  // the path renamed over (a symbolic link's destination)
  std::string temp_;
  Durability durability_;
  UniqueFd fd_;
  Status status_;  // the first failure; nothing is stored after it
  std::size_t written_ = 0;
  static constexpr std::size_t kPreallocateFrom = std::size_t{1} << 20;
};

// Replaces the file at path with bytes atomically (a Replacement written and committed).
Status ReplaceFile(const std::string& path, std::string_view bytes,
                   Durability durability = Durability::kSynced);

// The target itself opened for writing, created or truncated at once, for a file that may be
// written but not replaced (where a Replacement is refused with code kPermission or
// kNameTooLong). Nothing guards the old bytes: a write that fails part-way leaves the file cut
// short (or, after SetSize, with zero bytes where nothing was written). The permission bits
// decide as for a Replacement: a file that grants no write access, or a missing one in a
// folder that grants none, is refused, also for root.
class InPlaceFile {
 public:
  explicit InPlaceFile(const std::string& path);
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }
  // Stores all n bytes, or fails; after a failure nothing more is stored.
  Status Write(const void* data, std::size_t n);
  Status SetSize(std::uint64_t size);
  Status WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  // Closes the file, so that a failure to store its last blocks is reported.
  Status Commit();

 private:
  UniqueFd fd_;
  Status status_;  // the first failure; nothing is stored after it
};

// Holds an exclusive lock for the writes of one file while it lives, so that processes
// replacing it take turns: the file itself cannot carry the lock, since every write replaces
// it with a new one. The lock is a file beside it, path + kLockFileSuffix, that only its owner
// may open (and the folder's owner, to whom a run as root gives it), so that no other user can
// hold it and stop the runs. Where it cannot be made (a folder that takes no new file) or is
// someone else's (foreign()), there is no lock and the write goes ahead.
//
// Each holder marks its turn by the lock file's last change (the file stays empty), so that a
// waiter sees the lock change hands: the wait ends in failure only when one holder has kept it
// for longer than wait, however many turns went before, so that no run gives up behind others
// that each take a short turn. Such a wait gives status() not ok, and no lock.
class FileLock {
 public:
  explicit FileLock(const std::string& path, std::chrono::milliseconds wait = kLockWait);
  const Status& status() const { return status_; }
  // The lock file is someone else's: no lock was taken.
  bool foreign() const { return foreign_; }

  static constexpr std::string_view kLockFileSuffix = ".lock";
  static constexpr std::chrono::milliseconds kLockWait{10000};

 private:
  UniqueFd fd_;  // closing it releases the lock
  Status status_;
  bool foreign_ = false;
};

}  // namespace platform::posix
