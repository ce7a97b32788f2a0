#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

class ReplacementTest : public ::testing::Test {
 protected:
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
  }
  TempDir dir_{"solvane-replace"};
};

ino_t Inode(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Replacement and InPlaceFile share their interface, so that the same steps test either.

template <typename File>
void WriteAndCommit(const fs::path& path, std::string_view bytes) {
  File f(path.string());
  ASSERT_TRUE(f.ok()) << f.status().reason();
  EXPECT_TRUE(f.Write(bytes.data(), bytes.size()).ok());
  EXPECT_TRUE(f.Commit().ok());
}

// Writes bytes and gives the file up uncommitted.
template <typename File>
void WriteAndGiveUp(const fs::path& path, std::string_view bytes) {
  File f(path.string());
  ASSERT_TRUE(f.ok()) << f.status().reason();
  EXPECT_TRUE(f.Write(bytes.data(), bytes.size()).ok());
}

// Writes bytes through a symbolic link in dir to a file there holding "old".
template <typename File>
void ExpectWrittenThroughALink(const TempDir& dir, std::string_view bytes) {
  const fs::path real = dir / "real", link = dir / "link";
  WriteFile(real, "old");
  fs::create_symlink(real, link);
  ASSERT_NO_FATAL_FAILURE(WriteAndCommit<File>(link, bytes));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), bytes);
}

// A path refused, and the reason given.
struct Refusal {
  const char* name;
  fs::path path;
  const char* reason;
};

// Each path refused with its reason; nothing can be written or committed after that.
template <typename File>
void ExpectRefused(std::initializer_list<Refusal> refusals) {
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    File f(c.path.string());
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.status().reason(), c.reason);
    EXPECT_FALSE(f.Write("y", 1).ok());
    EXPECT_FALSE(f.Commit().ok());
  }
}

TEST_F(ReplacementTest, CommitReplacesAndKeepsPermissions) {
  for (Durability durability : {Durability::kSynced, Durability::kUnsynced}) {
    fs::path target = dir_ / "f";
    WriteFile(target, "old");
    chmod(target.c_str(), 0640);
    {
      Replacement r(target.string(), durability);
      ASSERT_TRUE(r.ok()) << r.status().reason();
      EXPECT_TRUE(r.Write("new", 3).ok());
      EXPECT_EQ(ReadFile(target), "old");
      EXPECT_TRUE(r.Commit().ok());
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Entries(), 1u);
  }
}

TEST_F(ReplacementTest, AbandonedReplacementLeavesNoTrace) {
  fs::path target = dir_ / "f";
  WriteFile(target, "old");
  ASSERT_NO_FATAL_FAILURE(WriteAndGiveUp<Replacement>(target, "partial"));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementTest, WritesThroughASymbolicLink) {
  ExpectWrittenThroughALink<Replacement>(dir_, "new");
}

TEST_F(ReplacementTest, RefusesWhatCannotBeReplaced) {
  WriteFile(dir_ / "readonly", "x");
  chmod((dir_ / "readonly").c_str(), 0444);
  fs::create_directory(dir_ / "folder");
  ExpectRefused<Replacement>({
      {"read-only file", dir_ / "readonly", "Permission denied"},
      {"a folder", dir_ / "folder", "Is a directory"},
      {"missing folder", dir_ / "missing" / "f", "No such file or directory"},
  });
  chmod(dir_.path().c_str(), 0555);
  Replacement in_read_only_folder((dir_ / "new").string());
  EXPECT_FALSE(in_read_only_folder.ok());
  EXPECT_EQ(in_read_only_folder.status().reason(), "Permission denied");
  EXPECT_EQ(ReadFile(dir_ / "readonly"), "x");
}

TEST_F(ReplacementTest, CommitsOnce) {
  Replacement r((dir_ / "f").string());
  ASSERT_TRUE(r.Write("a", 1).ok());
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_FALSE(r.Write("b", 1).ok());
  EXPECT_FALSE(r.Commit().ok());
  EXPECT_EQ(ReadFile(dir_ / "f"), "a");
}

// Large writes get their blocks allocated first; the file still holds exactly what was
// written, in order, over a larger old file.
TEST_F(ReplacementTest, LargeWritesKeepTheirBytesInOrder) {
  fs::path target = dir_ / "big";
  WriteFile(target, std::string(5 << 20, 'o'));
  std::string small = "header", first(1 << 20, 'a'), second(3 << 20, 'b');
  second.back() = 'z';
  Replacement r(target.string(), Durability::kUnsynced);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.Write(small.data(), small.size()).ok());
  EXPECT_TRUE(r.Write(first.data(), first.size()).ok());
  EXPECT_TRUE(r.Write(second.data(), second.size()).ok());
  ASSERT_TRUE(r.Commit().ok());
  EXPECT_EQ(ReadFile(target), small + first + second);
}

// A name whose new file (15 characters longer) exceeds the 255 bytes a file name may have.
const std::string kLongName(250, 'n');

TEST_F(ReplacementTest, CodesTellWhyTheNewFileWasRefused) {
  fs::create_directory(dir_ / "shared");
  WriteFile(dir_ / "shared" / "f", "old");
  chmod((dir_ / "shared").c_str(), 0555);
  WriteFile(dir_ / kLongName, "old");
  WriteFile(dir_ / "readonly", "x");
  chmod((dir_ / "readonly").c_str(), 0444);
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    fs::path path;
    const char* reason;
    Status::Code code;
  } cases[] = {
      {"writable file in a read-only folder", dir_ / "shared" / "f", "Permission denied",
       Status::Code::kPermission},
      {"missing file in a read-only folder", dir_ / "shared" / "g", "Permission denied",
       Status::Code::kPermission},
      {"name at the length limit", dir_ / kLongName, "File name too long",
       Status::Code::kNameTooLong},
      {"read-only file", dir_ / "readonly", "Permission denied", Status::Code::kPermission},
      {"a folder", dir_ / "folder", "Is a directory", Status::Code::kOther},
      {"missing folder", dir_ / "missing" / "f", "No such file or directory",
       Status::Code::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replacement r(c.path.string());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status().reason(), c.reason);
    EXPECT_EQ(r.status().code(), c.code);
  }
}

// A small tmpfs with room for one more file, mounted for the test's life where the system
// allows it.
class FullTmpfs {
 public:
  explicit FullTmpfs(const fs::path& at) : at_(at) {
    fs::create_directory(at);
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=65536,nr_inodes=3,mode=0755") == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
  }
  ~FullTmpfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Takes the inodes that are left, so that no new file can be made.
  void Fill() const {
    for (int i = 0; i < 8; ++i) std::ofstream(at_ / ("filler" + std::to_string(i)));
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(ReplacementTest, FullDiskIsNoRefusalBeside) {
  FullTmpfs disk(dir_ / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  WriteFile(dir_ / "disk" / "f", "old");
  disk.Fill();
  Replacement r((dir_ / "disk" / "f").string());
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status().reason(), "No space left on device");
  EXPECT_EQ(r.status().code(), Status::Code::kNoSpace);
  EXPECT_EQ(ReadFile(dir_ / "disk" / "f"), "old");
}

// The file's identity and last change: a replacement gives a new inode, a kept file its old one.
std::pair<ino_t, std::int64_t> Identity(const fs::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

TEST_F(ReplacementTest, SameBytesKeepTheFileAndOtherBytesReplaceIt) {
  const fs::path target = dir_ / "f", real = dir_ / "real", link = dir_ / "link";
  WriteFile(target, "same");
  chmod(target.c_str(), 0640);
  const auto before = Identity(target);
  EXPECT_TRUE(ReplaceFile(target.string(), "same").ok());
  EXPECT_EQ(Identity(target), before);
  EXPECT_EQ(ReadFile(target), "same");
  EXPECT_EQ(Entries(), 1u);

  // One byte more, one byte less, one byte other: each a new file.
  for (std::string_view other : {"same!", "sam", "sane", "same"}) {
    SCOPED_TRACE(other);
    WriteFile(target, other == "same" ? "" : "same");
    const auto old = Identity(target);
    EXPECT_TRUE(ReplaceFile(target.string(), other).ok());
    EXPECT_NE(Identity(target).first, old.first);
    EXPECT_EQ(ReadFile(target), other);
    EXPECT_EQ(Mode(target), 0640u);
  }

  // Through a link the file it points to is compared and kept.
  WriteFile(real, "same");
  fs::create_symlink(real, link);
  const auto linked = Identity(real);
  EXPECT_TRUE(ReplaceFile(link.string(), "same").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Identity(real), linked);

  // A missing file is made, also with no bytes.
  EXPECT_TRUE(ReplaceFile((dir_ / "new").string(), "").ok());
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new"));
}

std::size_t EntriesOf(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Sets the file size limit to limit bytes while it lives, a write past it failing instead of
// ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &signal_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &signal_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  struct sigaction signal_ {};
};

// Sets or clears a file's attribute flag; false where the file system keeps no such flags.
bool SetFlag(const fs::path& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// A file that already holds the bytes is refused exactly as one that does not: the same reason
// and code, the file as it was, nothing left beside it.
TEST_F(ReplacementTest, SameBytesAreRefusedWhereOtherBytesAre) {
  const std::string same(190, 's');
  std::string other = same;
  other.back() = 'o';
  struct Case {
    const char* name;
    fs::path target;
    std::function<bool()> setup;  // false: the case cannot be made here
    std::function<void()> undo;
    const char* reason;
    bool leaves_new_files = false;
    fs::path through;  // the path written, when not the target's own
  };
  const fs::path plain = dir_ / "f", shared = dir_ / "shared" / "f", disk = dir_ / "disk",
                 sticky = dir_ / "sticky";
  std::optional<FileSizeLimit> limit;
  std::optional<FullTmpfs> full;
  Case cases[] = {
      {"read-only file",
       plain,
       [&] { return chmod(plain.c_str(), 0444) == 0; },
       [&] { chmod(plain.c_str(), 0644); },
       "Permission denied",
       false,
       {}},
      {"writable file in a read-only folder",
       shared,
       [&] { return chmod(shared.parent_path().c_str(), 0555) == 0; },
       [&] { chmod(shared.parent_path().c_str(), 0755); },
       "Permission denied",
       false,
       {}},
      {"name at the length limit",
       dir_ / kLongName,
       [] { return true; },
       [] {},
       "File name too long",
       false,
       {}},
      {"file size limit",
       plain,
       [&] {
         limit.emplace(64);
         return true;
       },
       [&] { limit.reset(); },
       "File too large",
       false,
       {}},
      {"full disk",
       disk / "f",
       [&] {
         if (!full->mounted()) return false;
         full->Fill();
         return true;
       },
       [] {},
       "No space left on device",
       false,
       {}},
      {"append-only file",
       plain,
       [&] { return SetFlag(plain, FS_APPEND_FL, true); },
       [&] { SetFlag(plain, FS_APPEND_FL, false); },
       "Operation not permitted",
       false,
       {}},
      {"append-only folder",
       plain,
       [&] { return SetFlag(dir_.path(), FS_APPEND_FL, true); },
       [&] { SetFlag(dir_.path(), FS_APPEND_FL, false); },
       "Operation not permitted",
       true,
       {}},
      {"another user's link in a shared folder", plain,
       [&] {
         if (geteuid() != 0) return false;
         fs::create_directory(sticky);
         chmod(sticky.c_str(), 01777);
         fs::create_symlink(plain, sticky / "link");
         return lchown((sticky / "link").c_str(), 65534, 65534) == 0;
       },
       [&] { fs::remove_all(sticky); }, nullptr, false, sticky / "link"},
  };
  fs::create_directory(shared.parent_path());
  full.emplace(disk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.target.parent_path() == disk && !full->mounted()) continue;
    WriteFile(c.target, same);
    const auto before = Identity(c.target);
    if (!c.setup()) {
      std::cout << "not made here: " << c.name << "\n";
      continue;
    }
    const std::size_t entries = EntriesOf(c.target.parent_path());
    const fs::path written = c.through.empty() ? c.target : c.through;
    const Status with_same = ReplaceFile(written.string(), same);
    const Status with_other = ReplaceFile(written.string(), other);
    const std::size_t entries_after = EntriesOf(c.target.parent_path());
    c.undo();
    EXPECT_FALSE(with_same.ok());
    EXPECT_EQ(with_same.reason(),
              c.reason != nullptr
                  ? std::string(c.reason)
                  : written.string() + " is another user's symbolic link in a shared folder");
    EXPECT_EQ(with_same.reason(), with_other.reason());
    EXPECT_EQ(with_same.code(), with_other.code());
    EXPECT_EQ(ReadFile(c.target), same);
    EXPECT_EQ(Identity(c.target).first, before.first);
    // An append-only folder keeps the new file that could not be renamed, both times.
    EXPECT_EQ(entries_after, entries + (c.leaves_new_files ? 2 : 0));
    for (const auto& entry : fs::directory_iterator(c.target.parent_path())) {
      if (entry.path().filename().string().starts_with(c.target.filename().string() + ".")) {
        fs::remove(entry.path());
      }
    }
  }
}

TEST_F(ReplacementTest, InPlaceFileWritesTheTargetItself) {
  fs::create_directory(dir_ / "shared");
  const fs::path target = dir_ / "shared" / "f";
  WriteFile(target, "old and longer");
  chmod(target.c_str(), 0640);
  const ino_t inode = Inode(target);
  chmod((dir_ / "shared").c_str(), 0555);
  {
    InPlaceFile f(target.string());
    ASSERT_TRUE(f.ok()) << f.status().reason();
    EXPECT_EQ(ReadFile(target), "");  // truncated at once
    EXPECT_TRUE(f.Write("new", 3).ok());
    EXPECT_TRUE(f.Commit().ok());
    EXPECT_FALSE(f.Write("b", 1).ok());
    EXPECT_FALSE(f.Commit().ok());
  }
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Inode(target), inode);
  EXPECT_EQ(Mode(target), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "shared"), {}), 1);
}

TEST_F(ReplacementTest, InPlaceFileCreatesAMissingFileAndFollowsLinks) {
  ASSERT_NO_FATAL_FAILURE(WriteAndCommit<InPlaceFile>(dir_ / kLongName, "new"));
  EXPECT_EQ(ReadFile(dir_ / kLongName), "new");
  ASSERT_NO_FATAL_FAILURE(ExpectWrittenThroughALink<InPlaceFile>(dir_, "linked"));
  EXPECT_EQ(Entries(), 3u);
}

// Nothing guards the old bytes: what was written before the file was given up stays.
TEST_F(ReplacementTest, InPlaceFileGivenUpKeepsWhatWasWritten) {
  const fs::path target = dir_ / "f";
  WriteFile(target, "the old content");
  ASSERT_NO_FATAL_FAILURE(WriteAndGiveUp<InPlaceFile>(target, "part"));
  EXPECT_EQ(ReadFile(target), "part");
  EXPECT_EQ(Entries(), 1u);
}

// The permission bits decide as for a replacement, also for root.
TEST_F(ReplacementTest, InPlaceFileRefusesWhatMayNotBeWritten) {
  fs::create_directory(dir_ / "shared");
  WriteFile(dir_ / "shared" / "readonly", "x");
  chmod((dir_ / "shared" / "readonly").c_str(), 0444);
  chmod((dir_ / "shared").c_str(), 0555);
  fs::create_directory(dir_ / "folder");
  ExpectRefused<InPlaceFile>({
      {"read-only file", dir_ / "shared" / "readonly", "Permission denied"},
      {"missing file in a read-only folder", dir_ / "shared" / "new", "Permission denied"},
      {"a folder", dir_ / "folder", "Is a directory"},
      {"missing folder", dir_ / "missing" / "f", "No such file or directory"},
  });
  EXPECT_EQ(ReadFile(dir_ / "shared" / "readonly"), "x");
  EXPECT_FALSE(fs::exists(dir_ / "shared" / "new"));
}

// In a sticky folder that anyone may write, a symbolic link is followed as the kernel's
// protected_symlinks rule would: only one of the runner's own or of the folder's owner, also
// where it is reached through another link. Both kinds of file refuse the others.
template <typename File>
void ExpectLinksFollowedAsTheKernelWould(const TempDir& dir) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  const fs::path shared = dir / "sticky", real = dir / "real";
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  struct Case {
    const char* name;
    uid_t owner;
    bool followed;
  } cases[] = {{"the runner's own link", 0, true}, {"another user's link", 65534, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(real, "old");
    const fs::path link = shared / "link", chain = dir / "chain";
    fs::create_symlink("../real", link);  // relative to the link's folder
    fs::create_symlink(link, chain);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    for (const fs::path& path : {link, chain}) {
      File f(path.string());
      EXPECT_EQ(f.ok(), c.followed) << path;
      if (c.followed) {
        EXPECT_TRUE(f.Commit().ok());
      } else {
        EXPECT_EQ(f.status().reason(),
                  link.string() + " is another user's symbolic link in a shared folder");
      }
    }
    EXPECT_EQ(ReadFile(real), c.followed ? "" : "old");
    fs::remove(link);
    fs::remove(chain);
  }
}

TEST_F(ReplacementTest, LinksInSharedFoldersAreFollowedAsTheKernelWould) {
  ExpectLinksFollowedAsTheKernelWould<Replacement>(dir_);
}

TEST_F(ReplacementTest, InPlaceFileFollowsLinksAsTheKernelWould) {
  ExpectLinksFollowedAsTheKernelWould<InPlaceFile>(dir_);
}

}  // namespace
}  // namespace platform::posix

namespace platform::posix {
namespace {

// Processes that each hold the lock for a short turn, one after another, far longer together
// than one may wait: every one gets its turn, as the wait restarts whenever the lock changes
// hands. One that keeps it past the wait still makes the next one give up.
TEST(FileLockTest, ShortTurnsOfManyHoldersAreWaitedFor) {
  TempDir dir("solvane-lock");
  const std::string file = dir.path() / "Solvane.ini";
  constexpr auto kWait = std::chrono::milliseconds(300);
  constexpr int kHolders = 8;  // each 100 ms: 800 ms in all
  std::vector<pid_t> children;
  for (int i = 0; i < kHolders; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileLock lock(file, kWait);
      if (!lock.status().ok()) _exit(1);
      usleep(100 * 1000);
      _exit(0);
    }
    children.push_back(pid);
  }
  int gave_up = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++gave_up;
  }
  EXPECT_EQ(gave_up, 0);

  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    FileLock lock(file, kWait);
    usleep(2 * 1000 * 1000);
    _exit(0);
  }
  usleep(100 * 1000);
  const FileLock late(file, kWait);
  EXPECT_FALSE(late.status().ok());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

}  // namespace
}  // namespace platform::posix
