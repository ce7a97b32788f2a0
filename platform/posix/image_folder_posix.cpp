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
// reading gives is trusted; only links and entries of unknown type cost a stat.
Kind KindOf(int dir_fd, const char* name, unsigned char type) {
  if (type == DT_REG) return Kind::kFile;
  if (type == DT_DIR) return Kind::kFolder;
  if (type != DT_LNK && type != DT_UNKNOWN) return Kind::kOther;  // fifo, socket, device
  struct stat st {};
  if (fstatat(dir_fd, name, &st, 0) != 0) return Kind::kOther;  // dangling link, or gone
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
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

// One reading of folder: every name sorted into the groups of the patterns it matches, and
// into the folders when they are asked for.
FolderListing ReadFolder(const std::string& folder, const std::vector<std::string_view>& patterns,
                         bool with_folders) {
  FolderListing listing;
  listing.files.resize(patterns.size());
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    switch (KindOf(fd.get(), name, type)) {
      case Kind::kFile:
        for (std::size_t i = 0; i < patterns.size(); ++i) {
          if (matchers[i].Matches(n)) listing.files[i].emplace_back(n);
        }
        break;
      case Kind::kFolder:
        if (with_folders) listing.folders.emplace_back(n);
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
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
};

}  // namespace

std::unique_ptr<ImageFolder> NewImageFolder() { return std::make_unique<PosixImageFolder>(); }

}  // namespace platform::posix
