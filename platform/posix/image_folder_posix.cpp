// Folder listings on POSIX. POSIX has no hidden or system attribute, so the listing gives them
// a meaning of its own: a name beginning with "." is hidden, and anything that is not a
// regular file once symbolic links are followed (fifo, socket, device, dangling link) is a
// system entry. Both are left out, as are folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/ascii.h"
#include "formats/name_pattern.h"
#include "platform/posix/paths.h"
#include "platform/posix/posix.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

// Device and inode, as Identity gives them.
std::string IdentityOf(dev_t dev, ino_t ino) {
  // Two 64-bit numbers in decimal take at most 20 digits each.
  char text[44];
  char* const middle = std::to_chars(text, text + 20, dev).ptr;
  *middle = ':';
  return std::string(text, std::to_chars(middle + 1, text + sizeof text, ino).ptr);
}

std::string IdentityOf(const struct stat& st) { return IdentityOf(st.st_dev, st.st_ino); }

// What the readings of a file system's folders tell of the folders inside: on these the inode
// a reading gives for an entry that is a folder is the folder's own (as stat gives it), the
// reading of a folder gives its own inode as "." and its parent's as "..", and a folder has
// the device of its parent unless it is mounted there.
enum class Listed {
  kNothing,  // what the readings give is not trusted: each folder's identity costs a stat
  kInodes,
  // btrfs: each subvolume's root has inode 256 and a device of its own, and its parent's
  // reading names it by its number, which can be 256 as well.
  kInodesBut256,
};

// The file system of the folder open as fd.
Listed ListedOn(int fd) {
#ifdef __linux__
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return Listed::kNothing;
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return Listed::kInodes;
    case BTRFS_SUPER_MAGIC:
      return Listed::kInodesBut256;
    default:
      break;
  }
#else
  static_cast<void>(fd);
#endif
  return Listed::kNothing;
}

// Where a folder read is: its device and inode, and its file system's readings.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  Listed listed = Listed::kNothing;
};

// A folder inside one read: the inode its parent's reading gave, and where the reading looked
// at it (a link, an entry of unknown type) the device and inode stat gave.
struct FolderEntry {
  ino_t listed = 0;
  bool looked = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The entries of the folder open as fd, a chunk at a time.
class EntryChunks {
 public:
  explicit EntryChunks(int fd) : fd_(fd) {}
#ifdef __linux__
  // Reads the next chunk: false at the end, or when the folder cannot be read further (what was
  // read so far counts).
  bool Next() {
    n_ = syscall(SYS_getdents64, fd_, Buffer(), kBufferSize);
    return n_ > 0;
  }
  // The chunk read, the first one read now where none was.
  bool Ready() { return n_ == kNotRead ? Next() : n_ > 0; }
  // Calls each(name, type, inode) for every entry of the chunk.
  template <typename Each>
  void ForEach(Each&& each) const {
    for (long at = 0; at < n_;) {
      // glibc's dirent64 has the layout of the records the call writes.
      const auto* d = reinterpret_cast<const dirent64*>(Buffer() + at);
      each(d->d_name, d->d_type, static_cast<ino_t>(d->d_ino));
      at += d->d_reclen;
    }
  }
  // The inodes the chunk gives for "." and "..", each 0 where it gives none; the entries after
  // both are not looked at (the file systems that tell a folder's identity give them first).
  void Dots(ino_t* dot, ino_t* dotdot) const {
    *dot = 0;
    *dotdot = 0;
    for (long at = 0; at < n_ && (*dot == 0 || *dotdot == 0);) {
      const auto* d = reinterpret_cast<const dirent64*>(Buffer() + at);
      const char* n = d->d_name;
      if (n[0] == '.' && n[1] == '\0') *dot = static_cast<ino_t>(d->d_ino);
      if (n[0] == '.' && n[1] == '.' && n[2] == '\0') *dotdot = static_cast<ino_t>(d->d_ino);
      at += d->d_reclen;
    }
  }

 private:
  // One system call fills a large buffer with many entries: a folder of 100,000 names takes
  // a few dozen calls.
  static constexpr std::size_t kBufferSize = 1 << 20;
  static constexpr long kNotRead = -2;
  static char* Buffer() {
    // Kept for the next folder of the run: its pages are already mapped.
    thread_local const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    return buffer.get();
  }
  int fd_;
  long n_ = kNotRead;
#else
  ~EntryChunks() {
    if (dir_ != nullptr) closedir(dir_);
  }
  EntryChunks(const EntryChunks&) = delete;
  EntryChunks& operator=(const EntryChunks&) = delete;
  // One entry at a time.
  bool Next() {
    if (!started_) {
      started_ = true;
      dir_ = fdopendir(dup(fd_));
    }
    entry_ = dir_ == nullptr ? nullptr : readdir(dir_);
    return entry_ != nullptr;
  }
  bool Ready() { return started_ ? entry_ != nullptr : Next(); }
  template <typename Each>
  void ForEach(Each&& each) const {
    if (entry_ != nullptr) each(entry_->d_name, entry_->d_type, entry_->d_ino);
  }
  // One entry is read at a time: none of the folder's identity is told.
  void Dots(ino_t* dot, ino_t* dotdot) const {
    *dot = 0;
    *dotdot = 0;
  }

 private:
  int fd_;
  bool started_ = false;
  DIR* dir_ = nullptr;
  const dirent* entry_ = nullptr;
#endif
};

// A pattern prepared once for the whole folder: "*" and a literal tail (every picture
// pattern) is a comparison of the name's end.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern)
      : pattern_(pattern),
        simple_(!pattern.empty() && pattern.front() == '*' &&
                pattern.find_first_of("*?", 1) == std::string_view::npos) {}
  const std::string& pattern() const { return pattern_; }
  bool Matches(std::string_view name) const {
    if (!simple_) return formats::MatchesPattern(name, pattern_);
    const std::size_t n = pattern_.size() - 1;
    if (name.size() < n) return false;
    const char* end = name.data() + name.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
      if (formats::AsciiLower(end[i]) != formats::AsciiLower(pattern_[i + 1])) return false;
    }
    return true;
  }

 private:
  std::string pattern_;
  bool simple_;
};

// One reading of a folder (its entries in chunks, the first perhaps read already; none where
// fd is not open): every name sorted into the groups of the patterns it matches, and into the
// folders when they are asked for, what the reading tells of each folder into *entries (in
// the folders' order) where not null, with found as room to sort them in. Only links and
// entries of unknown type cost a stat, and only where their name matches or folders are asked
// for.
using FoundFolders = std::vector<std::pair<std::string, FolderEntry>>;
FolderListing ReadFolderAt(const UniqueFd& fd, EntryChunks& chunks,
                           const std::vector<Matcher>& matchers, bool with_folders,
                           std::vector<FolderEntry>* entries = nullptr,
                           FoundFolders* found_room = nullptr) {
  FolderListing listing;
  listing.files.resize(matchers.size());
  if (!fd.ok()) return listing;
  FoundFolders own;
  FoundFolders& found = found_room != nullptr ? *found_room : own;
  found.clear();
  const auto add_folder = [&](std::string_view name, const FolderEntry& entry) {
    if (entries != nullptr) {
      found.emplace_back(name, entry);
    } else {
      listing.folders.emplace_back(name);
    }
  };
  // Into the group of every pattern it matches, from the first it matches on.
  const auto add_file = [&](std::string_view name, std::size_t first) {
    for (std::size_t i = first; i < matchers.size(); ++i) {
      if (i != first && !matchers[i].Matches(name)) continue;
      std::vector<std::string>& group = listing.files[i];
      if (group.empty()) group.reserve(8);  // a few at once rather than one, two, four
      group.emplace_back(name);
    }
  };
  const auto each = [&](const char* name, unsigned char type, ino_t ino) {
    if (name[0] == '.' || name[0] == '\0') return;  // hidden, and "." and ".."
    const std::string_view n(name);
    if (type == DT_DIR) {
      if (with_folders) add_folder(n, {.listed = ino});
      return;
    }
    std::size_t first = 0;
    while (first < matchers.size() && !matchers[first].Matches(n)) ++first;
    const bool matched = first < matchers.size();
    if (type == DT_REG) {
      add_file(n, first);
      return;
    }
    // A link, or an entry the reading gives no type for, is what stat says, links followed;
    // a fifo, socket or device is neither file nor folder.
    if (type != DT_LNK && type != DT_UNKNOWN) return;
    if (!matched && !with_folders) return;  // no look at the file system for other names
    struct stat st;
    if (fstatat(fd.get(), name, &st, 0) != 0) return;  // dangling link, or gone
    if (S_ISREG(st.st_mode)) {
      add_file(n, first);
    } else if (S_ISDIR(st.st_mode) && with_folders) {
      add_folder(n, {.listed = ino, .looked = true, .dev = st.st_dev, .ino = st.st_ino});
    }
  };
  for (bool more = chunks.Ready(); more; more = chunks.Next()) chunks.ForEach(each);
  // Name order, byte by byte, as NTFS delivers a folder: the same folder gives the same
  // sequence on every machine, whatever order the file system keeps.
  for (auto& names : listing.files) std::sort(names.begin(), names.end());
  if (entries != nullptr) {
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    listing.folders.reserve(found.size());
    entries->reserve(found.size());
    for (auto& [name, entry] : found) {
      listing.folders.push_back(std::move(name));
      entries->push_back(entry);
    }
    found.clear();
  } else {
    std::sort(listing.folders.begin(), listing.folders.end());
  }
  return listing;
}

FolderListing ReadFolder(const std::string& folder, const std::vector<std::string_view>& patterns,
                         bool with_folders) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EntryChunks chunks(fd.get());
  return ReadFolderAt(fd, chunks, std::vector<Matcher>(patterns.begin(), patterns.end()),
                      with_folders);
}

class PosixImageFolder : public ImageFolder {
 public:
  FolderListing Scan(const std::string& folder, const std::vector<std::string>& patterns,
                     bool with_folders) override {
    // A search names the folder, the separator and the pattern, and is cut again at its last
    // separator, so a pattern that holds one reaches into another folder: such a pattern gets
    // a reading of its own.
    const std::string folder_of_search = FolderOf(folder + kPathSeparator);
    std::vector<std::string_view> here;
    std::vector<std::size_t> here_index;
    FolderListing listing;
    listing.files.resize(patterns.size());
    // A C string cannot name what lies beyond a zero byte: such a text names nothing.
    if (folder.find('\0') != std::string::npos) return listing;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (patterns[i].find('\0') != std::string::npos) continue;
      if (patterns[i].find(kPathSeparator) == std::string::npos) {
        here.push_back(patterns[i]);
        here_index.push_back(i);
        continue;
      }
      const std::string search = folder + kPathSeparator + patterns[i];
      const std::string search_folder = FolderOf(search);
      const std::string_view pattern = std::string_view(search).substr(search_folder.size());
      listing.files[i] = std::move(ReadFolder(search_folder, {pattern}, false).files[0]);
    }
    if (here.empty() && !with_folders) return listing;
    FolderListing read = ReadFolder(folder_of_search, here, with_folders);
    for (std::size_t k = 0; k < here.size(); ++k) {
      listing.files[here_index[k]] = std::move(read.files[k]);
    }
    listing.folders = std::move(read.folders);
    return listing;
  }

  std::string Identity(const std::string& folder) override {
    struct stat st {};
    if (folder.find('\0') != std::string::npos || stat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return {};
    }
    return IdentityOf(st);
  }

  // A folder inside one read before is opened from that one's descriptor, by its name alone,
  // not by its whole path again. Its identity is the one its parent's reading found where that
  // looked at it (a link's); else, where its file system's readings tell it, the inode its own
  // reading gives as "." with its parent's device, when that is the inode its parent's reading
  // gave and ".." is its parent's (not so where something is mounted on it); else that of the
  // descriptor opened.
  std::optional<FolderListing> ScanOnce(
      const std::string& folder, const std::vector<std::string>& patterns, bool with_folders,
      const std::function<bool(const std::string& identity)>& first_time,
      const FolderListing* parent) override {
    const std::vector<Matcher>& matchers = MatchersFor(patterns);
    if (!plain_patterns_ || folder.find('\0') != std::string::npos)
      return ImageFolder::ScanOnce(folder, patterns, with_folders, first_time, parent);
    // From the parent's descriptor where folder is its path, the separator and a name.
    int at = AT_FDCWD;
    std::string by_path;
    const char* name = nullptr;
    const OpenFolder* open = nullptr;
    const FolderEntry* entry = nullptr;
    if (parent != nullptr && parent->kept != nullptr) {
      const auto* kept = static_cast<const OpenFolder*>(parent->kept.get());
      const std::string_view f = folder;
      if (f.size() > kept->path.size() + 1 && f.starts_with(kept->path) &&
          f[kept->path.size()] == kPathSeparator &&
          f.find(kPathSeparator, kept->path.size() + 1) == std::string_view::npos) {
        open = kept;
        at = open->fd.get();
        name = folder.c_str() + open->path.size() + 1;
        const std::string_view n(name);
        const std::vector<std::string>& folders = parent->folders;
        // A walk goes through the folders in their order: the one after the last asked first.
        std::size_t k = open->next;
        if (k >= folders.size() || folders[k] != n) {
          k = static_cast<std::size_t>(std::lower_bound(folders.begin(), folders.end(), n) -
                                       folders.begin());
        }
        if (open->entries.size() == folders.size() && k < folders.size() && folders[k] == n) {
          entry = &open->entries[k];
          open->next = k + 1;
        }
      }
    }
    if (at == AT_FDCWD) {
      by_path = FolderOf(folder + kPathSeparator);
      name = by_path.c_str();
    }
    Place place;
    bool known = false;
    if (entry != nullptr && entry->looked) {
      if (!first_time(IdentityOf(entry->dev, entry->ino))) return std::nullopt;
      place.dev = entry->dev;
      place.ino = entry->ino;
      known = true;
    }
    UniqueFd fd(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EntryChunks chunks(fd.get());
    if (fd.ok() && !known && entry != nullptr && open->place.listed != Listed::kNothing &&
        chunks.Ready()) {
      ino_t dot = 0;
      ino_t dotdot = 0;
      chunks.Dots(&dot, &dotdot);
      if (dot != 0 && dot == entry->listed && dotdot == open->place.ino &&
          !(open->place.listed == Listed::kInodesBut256 && dot == 256)) {
        place = {open->place.dev, dot, open->place.listed};
        if (!first_time(IdentityOf(place.dev, place.ino))) return std::nullopt;
        known = true;
      }
    }
    if (fd.ok() && !known) {
      struct stat st {};
      if (fstat(fd.get(), &st) == 0) {
        if (!first_time(IdentityOf(st))) return std::nullopt;
        place.dev = st.st_dev;
        place.ino = st.st_ino;
        known = true;
      }
    }
    if (known && place.listed == Listed::kNothing) {
      // A folder on its parent's device is on its parent's file system.
      place.listed =
          open != nullptr && place.dev == open->place.dev ? open->place.listed : ListedOn(fd.get());
    }
    if (!known) place = {};  // nothing to tell its folders by
    std::vector<FolderEntry> entries;
    FolderListing listing = ReadFolderAt(fd, chunks, matchers, with_folders, &entries, &found_);
    if (!listing.folders.empty()) {
      listing.kept = std::make_shared<const OpenFolder>(
          OpenFolder{folder, std::move(fd), place, std::move(entries)});
    }
    return listing;
  }

 private:
  struct OpenFolder {
    std::string path;
    UniqueFd fd;
    Place place;
    std::vector<FolderEntry> entries;  // as the listing's folders
    mutable std::size_t next = 0;      // where the next folder asked for is likely to be
  };

  // The walk asks for the same patterns in every folder: prepared once, and looked at once for
  // what would reach into another folder or be cut at a zero byte.
  const std::vector<Matcher>& MatchersFor(const std::vector<std::string>& patterns) {
    if (!std::equal(patterns.begin(), patterns.end(), matchers_.begin(), matchers_.end(),
                    [](const std::string& p, const Matcher& m) { return p == m.pattern(); })) {
      matchers_ = std::vector<Matcher>(patterns.begin(), patterns.end());
      plain_patterns_ = std::none_of(patterns.begin(), patterns.end(), [](const std::string& p) {
        return p.find(kPathSeparator) != std::string::npos || p.find('\0') != std::string::npos;
      });
    }
    return matchers_;
  }

  std::vector<Matcher> matchers_;
  // Kept from one folder to the next: a walk's folders are sorted in the same memory.
  FoundFolders found_;
  bool plain_patterns_ = true;  // as none are
};

}  // namespace

std::unique_ptr<ImageFolder> NewImageFolder() { return std::make_unique<PosixImageFolder>(); }

}  // namespace platform::posix
