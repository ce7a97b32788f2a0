// Folder listings on POSIX. POSIX has no hidden or system attribute, so the listing gives them
// a meaning of its own: a name beginning with "." is hidden, and anything that is not a
// regular file once symbolic links are followed (fifo, socket, device, dangling link) is a
// system entry. Both are left out, as are folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/ascii.h"
#include "formats/name_pattern.h"
#include "platform/posix/paths.h"
#include "platform/posix/posix.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

enum class Kind { kOther, kFile, kFolder };

// What the entry name of the folder open as dir_fd is, links followed. The type the folder
// reading gives is trusted; only links and entries of unknown type cost a stat, which goes to
// *st (else st_ino 0).
Kind KindOf(int dir_fd, const char* name, unsigned char type, struct stat* st) {
  st->st_ino = 0;
  if (type == DT_REG) return Kind::kFile;
  if (type == DT_DIR) return Kind::kFolder;
  if (type != DT_LNK && type != DT_UNKNOWN) return Kind::kOther;  // fifo, socket, device
  if (fstatat(dir_fd, name, st, 0) != 0) {
    st->st_ino = 0;
    return Kind::kOther;  // dangling link, or gone
  }
  if (S_ISREG(st->st_mode)) return Kind::kFile;
  return S_ISDIR(st->st_mode) ? Kind::kFolder : Kind::kOther;
}

// Device and inode.
std::string IdentityOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Calls each(name, type) for every entry of the folder open as fd, until the folder ends or
// cannot be read further: what was read so far counts.
template <typename Each>
void ForEachEntry(int fd, Each&& each) {
#ifdef __linux__
  // One system call fills a large buffer with many entries: a folder of 100,000 names takes
  // a few dozen calls.
  constexpr std::size_t kBufferSize = 1 << 20;
  // Kept for the next folder of the run: its pages are already mapped.
  thread_local const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer.get(), kBufferSize);
    if (n <= 0) return;  // the end, or a failing read
    for (long at = 0; at < n;) {
      // glibc's dirent64 has the layout of the records the call writes.
      const auto* d = reinterpret_cast<const dirent64*>(buffer.get() + at);
      each(d->d_name, d->d_type);
      at += d->d_reclen;
    }
  }
#else
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) return;
  while (const dirent* d = readdir(dir)) each(d->d_name, d->d_type);
  closedir(dir);
#endif
}

// A pattern prepared once for the whole folder: "*" and a literal tail (every picture
// pattern) is a comparison of the name's end.
class Matcher {
 public:
  explicit Matcher(std::string_view pattern)
      : pattern_(pattern),
        simple_(!pattern.empty() && pattern.front() == '*' &&
                pattern.find_first_of("*?", 1) == std::string_view::npos) {}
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
  std::string_view pattern_;
  bool simple_;
};

// The identity of a folder found by the reading of the folder it is in (a link's, whose target
// was looked at): its name and identity.
struct KnownFolder {
  std::string name;
  std::string identity;
};

// One reading of the folder open as fd: every name sorted into the groups of the patterns it
// matches, and into the folders when they are asked for; the folders the reading looked at
// into *known where not null.
FolderListing ReadFolderAt(const UniqueFd& fd, const std::vector<std::string_view>& patterns,
                           bool with_folders, std::vector<KnownFolder>* known = nullptr) {
  FolderListing listing;
  listing.files.resize(patterns.size());
  if (!fd.ok()) return listing;
  std::vector<Matcher> matchers(patterns.begin(), patterns.end());
  ForEachEntry(fd.get(), [&](const char* name, unsigned char type) {
    if (name[0] == '.' || name[0] == '\0') return;  // hidden, and "." and ".."
    const std::string_view n(name);
    bool matched = false;
    for (const Matcher& matcher : matchers) {
      if (matcher.Matches(n)) {
        matched = true;
        break;
      }
    }
    if (!matched && !with_folders) return;  // no look at the file system for other names
    struct stat st;
    switch (KindOf(fd.get(), name, type, &st)) {
      case Kind::kFile:
        for (std::size_t i = 0; i < patterns.size(); ++i) {
          if (matchers[i].Matches(n)) listing.files[i].emplace_back(n);
        }
        break;
      case Kind::kFolder:
        if (with_folders) listing.folders.emplace_back(n);
        if (with_folders && known != nullptr && st.st_ino != 0) {
          known->push_back({std::string(n), IdentityOf(st)});
        }
        break;
      case Kind::kOther:
        break;
    }
  });
  // Name order, byte by byte, as NTFS delivers a folder: the same folder gives the same
  // sequence on every machine, whatever order the file system keeps.
  for (auto& names : listing.files) std::sort(names.begin(), names.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

FolderListing ReadFolder(const std::string& folder, const std::vector<std::string_view>& patterns,
                         bool with_folders) {
  return ReadFolderAt(UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), patterns,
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
  // not by its whole path again; its identity is the one its reading found (a link's), else
  // that of the descriptor opened.
  std::optional<FolderListing> ScanOnce(
      const std::string& folder, const std::vector<std::string>& patterns, bool with_folders,
      const std::function<bool(const std::string& identity)>& first_time,
      const FolderListing* parent) override {
    const bool plain =
        folder.find('\0') == std::string::npos &&
        std::none_of(patterns.begin(), patterns.end(), [](const std::string& p) {
          return p.find(kPathSeparator) != std::string::npos || p.find('\0') != std::string::npos;
        });
    if (!plain) return ImageFolder::ScanOnce(folder, patterns, with_folders, first_time, parent);
    // From the parent's descriptor where folder is its path, the separator and a name.
    int at = AT_FDCWD;
    std::string name;
    const std::string* identity = nullptr;
    if (parent != nullptr && parent->kept != nullptr) {
      const auto* open = static_cast<const OpenFolder*>(parent->kept.get());
      const std::string_view f = folder;
      if (f.size() > open->path.size() + 1 && f.starts_with(open->path) &&
          f[open->path.size()] == kPathSeparator &&
          f.find(kPathSeparator, open->path.size() + 1) == std::string_view::npos) {
        at = open->fd.get();
        name = folder.substr(open->path.size() + 1);
        for (const KnownFolder& k : open->known) {
          if (k.name == name) identity = &k.identity;
        }
      }
    }
    if (at == AT_FDCWD) name = FolderOf(folder + kPathSeparator);
    if (identity != nullptr && !first_time(*identity)) return std::nullopt;
    UniqueFd fd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (identity == nullptr && fd.ok() && fstat(fd.get(), &st) == 0 &&
        !first_time(IdentityOf(st))) {
      return std::nullopt;
    }
    std::vector<KnownFolder> known;
    FolderListing listing = ReadFolderAt(
        fd, std::vector<std::string_view>(patterns.begin(), patterns.end()), with_folders, &known);
    if (!listing.folders.empty()) {
      listing.kept =
          std::make_shared<const OpenFolder>(OpenFolder{folder, std::move(fd), std::move(known)});
    }
    return listing;
  }

 private:
  struct OpenFolder {
    std::string path;
    UniqueFd fd;
    std::vector<KnownFolder> known;
  };
};

}  // namespace

std::unique_ptr<ImageFolder> NewImageFolder() { return std::make_unique<PosixImageFolder>(); }

}  // namespace platform::posix
