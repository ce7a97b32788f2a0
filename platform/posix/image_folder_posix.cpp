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

// Device and inode, as Identity gives them: in hexadecimal, which costs no division.
std::string IdentityOf(dev_t dev, ino_t ino) {
  // Two 64-bit numbers take at most 16 digits each.
  char text[34];
  char* const middle = std::to_chars(text, text + 16, dev, 16).ptr;
  *middle = ':';
  return std::string(text, std::to_chars(middle + 1, text + sizeof text, ino, 16).ptr);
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
#ifdef __linux__
  explicit EntryChunks(int fd) : fd_(fd), buffer_(Buffer()) {}
  // Reads the next chunk: false at the end, or when the folder cannot be read further (what was
  // read so far counts).
  bool Next() {
    n_ = syscall(SYS_getdents64, fd_, buffer_, kBufferSize);
    return n_ > 0;
  }
  // The chunk read, the first one read now where none was.
  bool Ready() { return n_ == kNotRead ? Next() : n_ > 0; }
  // Calls each(name, type, inode) for every entry of the chunk.
  template <typename Each>
  void ForEach(Each&& each) const {
    for (long at = 0; at < n_;) {
      // glibc's dirent64 has the layout of the records the call writes.
      const auto* d = reinterpret_cast<const dirent64*>(buffer_ + at);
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
      const auto* d = reinterpret_cast<const dirent64*>(buffer_ + at);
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
  char* buffer_;
  long n_ = kNotRead;
#else
  explicit EntryChunks(int fd) : fd_(fd) {}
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
// pattern) is a comparison of the name's end; a tail of up to 8 bytes, in a name of at least 8,
// one comparison of the name's last 8 bytes, each letter's case bit set on both sides.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern)
      : pattern_(pattern),
        simple_(!pattern.empty() && pattern.front() == '*' &&
                pattern.find_first_of("*?", 1) == std::string_view::npos) {
    const std::size_t n = pattern.size() - 1;
    if (!simple_ || n > 8) return;
    unsigned char want[8] = {};
    unsigned char fold[8] = {};
    unsigned char keep[8] = {};
    for (std::size_t i = 0; i < n; ++i) {
      const char c = formats::AsciiLower(pattern[1 + i]);
      const bool letter = c >= 'a' && c <= 'z';
      want[8 - n + i] = static_cast<unsigned char>(c);
      fold[8 - n + i] = letter ? 0x20 : 0;
      keep[8 - n + i] = 0xff;
    }
    std::memcpy(&want_, want, 8);
    std::memcpy(&fold_, fold, 8);
    std::memcpy(&keep_, keep, 8);
    word_ = true;
  }
  const std::string& pattern() const { return pattern_; }
  // Whether the pattern is "*" and a literal tail.
  bool simple() const { return simple_; }
  bool Matches(std::string_view name) const {
    if (!simple_) return formats::MatchesPattern(name, pattern_);
    const std::size_t n = pattern_.size() - 1;
    if (name.size() < n) return false;
    if (word_ && name.size() >= 8) {
      std::uint64_t last;
      std::memcpy(&last, name.data() + name.size() - 8, 8);
      return ((last | fold_) & keep_) == want_;
    }
    const char* end = name.data() + name.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
      if (formats::AsciiLower(end[i]) != formats::AsciiLower(pattern_[i + 1])) return false;
    }
    return true;
  }

 private:
  std::string pattern_;
  bool simple_;
  bool word_ = false;
  std::uint64_t want_ = 0;  // the tail in lower case, in the word's last bytes
  std::uint64_t fold_ = 0;  // 0x20 where the tail has a letter
  std::uint64_t keep_ = 0;  // the tail's bytes
};

// The patterns of one reading, and the last bytes they can end in: where each is "*" and a
// tail, a name whose last byte none ends in is no file of theirs without a look at each.
class Matchers {
 public:
  Matchers() = default;
  template <typename It>
  Matchers(It begin, It end) : all_(begin, end) {
    for (const Matcher& m : all_) {
      const std::string& p = m.pattern();
      if (!m.simple() || p.size() < 2) {  // "*" alone ends in any byte
        filter_ = false;
        return;
      }
      const char last = formats::AsciiLower(p.back());
      ends_[static_cast<unsigned char>(last)] = true;
      if (last >= 'a' && last <= 'z') ends_[static_cast<unsigned char>(last - 'a' + 'A')] = true;
    }
  }
  const std::vector<Matcher>& all() const { return all_; }
  std::size_t size() const { return all_.size(); }
  const Matcher& operator[](std::size_t i) const { return all_[i]; }
  // The first pattern name matches, size() for none.
  std::size_t First(std::string_view name) const {
    if (filter_ && (name.empty() || !ends_[static_cast<unsigned char>(name.back())])) {
      return all_.size();
    }
    std::size_t first = 0;
    while (first < all_.size() && !all_[first].Matches(name)) ++first;
    return first;
  }

 private:
  std::vector<Matcher> all_;
  bool filter_ = true;
  bool ends_[256] = {};
};

// One reading of a folder (its entries in chunks, the first perhaps read already; none where
// fd is not open): every name sorted into the groups of the patterns it matches, and into the
// folders when they are asked for, what the reading tells of each folder into *entries (in
// the folders' order) where not null, sorted in room where that is not null. Only links and
// entries of unknown type cost a stat, and only where their name matches or folders are asked
// for.
struct SortRoom {
  std::vector<FolderEntry> entries;  // as the folders are delivered
  std::vector<std::uint32_t> order;
};
void ReadFolderAt(const UniqueFd& fd, EntryChunks& chunks, const Matchers& matchers,
                  bool with_folders, FolderListing& listing,
                  std::vector<FolderEntry>* entries = nullptr, SortRoom* room_kept = nullptr) {
  // What listing held before goes; the room its groups had stays.
  listing.files.resize(matchers.size());
  for (std::vector<std::string>& group : listing.files) group.clear();
  listing.folders.clear();
  listing.kept.reset();
  if (!fd.ok()) return;
  SortRoom own;
  SortRoom& room = room_kept != nullptr ? *room_kept : own;
  room.entries.clear();
  const auto add_folder = [&](std::string_view name, const FolderEntry& entry) {
    listing.folders.emplace_back(name);
    if (entries != nullptr) room.entries.push_back(entry);
  };
  // Into the group of every pattern it matches, from the first it matches on.
  const auto add_file = [&](std::string_view name, std::size_t first) {
    for (std::size_t i = first; i < matchers.size(); ++i) {
      if (i != first && !matchers[i].Matches(name)) continue;
      std::vector<std::string>& group = listing.files[i];
      if (group.capacity() == 0) group.reserve(8);  // a few at once rather than one, two, four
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
    const std::size_t first = matchers.First(n);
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
  // A file system that keeps them in that order already costs one look at each.
  for (auto& names : listing.files) {
    if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
  }
  std::vector<std::string>& folders = listing.folders;
  const bool sorted = std::is_sorted(folders.begin(), folders.end());
  if (entries == nullptr) {
    if (!sorted) std::sort(folders.begin(), folders.end());
    return;
  }
  entries->reserve(folders.size());
  if (sorted) {
    entries->assign(room.entries.begin(), room.entries.end());
    return;
  }
  // The places sorted rather than the names with what was found of each: 4 bytes moved, not 64.
  room.order.resize(folders.size());
  for (std::size_t k = 0; k < folders.size(); ++k) room.order[k] = static_cast<std::uint32_t>(k);
  std::sort(room.order.begin(), room.order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return folders[a] < folders[b]; });
  std::vector<std::string> in_order;
  in_order.reserve(folders.size());
  for (const std::uint32_t k : room.order) {
    in_order.push_back(std::move(folders[k]));
    entries->push_back(room.entries[k]);
  }
  folders = std::move(in_order);
}

FolderListing ReadFolder(const std::string& folder, const std::vector<std::string_view>& patterns,
                         bool with_folders) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EntryChunks chunks(fd.get());
  FolderListing listing;
  ReadFolderAt(fd, chunks, Matchers(patterns.begin(), patterns.end()), with_folders, listing);
  return listing;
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
    FolderListing listing;
    if (!ScanOnceInto(folder, patterns, with_folders, first_time, parent, &listing)) {
      return std::nullopt;
    }
    return listing;
  }

  bool ScanOnceInto(const std::string& folder, const std::vector<std::string>& patterns,
                    bool with_folders,
                    const std::function<bool(const std::string& identity)>& first_time,
                    const FolderListing* parent, FolderListing* listing) override {
    const Matchers& matchers = MatchersFor(patterns);
    if (!plain_patterns_ || folder.find('\0') != std::string::npos) {
      std::optional<FolderListing> read =
          ImageFolder::ScanOnce(folder, patterns, with_folders, first_time, parent);
      *listing = read ? std::move(*read) : FolderListing();
      return read.has_value();
    }
    // Met before: nothing listed.
    const auto met = [listing] {
      *listing = FolderListing();
      return false;
    };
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
      if (!first_time(IdentityOf(entry->dev, entry->ino))) return met();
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
        if (!first_time(IdentityOf(place.dev, place.ino))) return met();
        known = true;
      }
    }
    if (fd.ok() && !known) {
      struct stat st {};
      if (fstat(fd.get(), &st) == 0) {
        if (!first_time(IdentityOf(st))) return met();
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
    ReadFolderAt(fd, chunks, matchers, with_folders, *listing, &entries, &sort_room_);
    if (!listing->folders.empty()) {
      listing->kept = std::make_shared<const OpenFolder>(
          OpenFolder{folder, std::move(fd), place, std::move(entries)});
    }
    return true;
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
  const Matchers& MatchersFor(const std::vector<std::string>& patterns) {
    if (!std::equal(patterns.begin(), patterns.end(), matchers_.all().begin(),
                    matchers_.all().end(),
                    [](const std::string& p, const Matcher& m) { return p == m.pattern(); })) {
      matchers_ = Matchers(patterns.begin(), patterns.end());
      plain_patterns_ = std::none_of(patterns.begin(), patterns.end(), [](const std::string& p) {
        return p.find(kPathSeparator) != std::string::npos || p.find('\0') != std::string::npos;
      });
    }
    return matchers_;
  }

  Matchers matchers_;
  // Kept from one folder to the next: a walk's folders are sorted in the same memory.
  SortRoom sort_room_;
  bool plain_patterns_ = true;  // as none are
};

}  // namespace

std::unique_ptr<ImageFolder> NewImageFolder() { return std::make_unique<PosixImageFolder>(); }

}  // namespace platform::posix
