// Folder listings on POSIX. POSIX has no hidden or system attribute, so the listing gives them
// a meaning of its own: a name beginning with "." is hidden, and anything that is not a
// regular file once symbolic links are followed (fifo, socket, device, dangling link) is a
// system entry. Both are left out, as are folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "formats/name_pattern.h"
#include "platform/posix/paths.h"
#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

// Whether the entry d of the folder open as dir_fd is a plain file, links followed.
bool IsPlainFile(int dir_fd, const dirent& d) {
  if (d.d_type == DT_DIR) return false;
  struct stat st {};
  if (fstatat(dir_fd, d.d_name, &st, 0) != 0) return false;  // dangling link, or gone meanwhile
  return S_ISREG(st.st_mode);                                // not a folder or system entry
}

// The names in folder that match pattern and are plain files, in the order the folder gives
// them. One reading of the folder, filtered by name before anything is asked of the file
// system, so a large folder costs one look per entry and a stat per candidate only.
std::vector<std::string> ReadMatches(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  DirCloser closer(dir);
  const int fd = dirfd(dir);
  // A failing read ends the listing; what was read so far is still delivered.
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    if (!formats::MatchesPattern(name, pattern)) continue;
    if (IsPlainFile(fd, *d)) names.emplace_back(name);
  }
  return names;
}

class PosixImageFolder : public ImageFolder {
 public:
  std::vector<std::string> List(const std::string& folder, std::string_view pattern) override {
    // The search names the folder, the separator and the pattern, and is cut again at its last
    // separator, so a pattern that holds one reaches into a sub-folder.
    const std::string search = folder + kPathSeparator + std::string(pattern);
    // A C string cannot name what lies beyond a zero byte: such a text names nothing.
    if (search.find('\0') != std::string::npos) return {};
    const std::string search_folder = FolderOf(search);
    std::vector<std::string> names =
        ReadMatches(search_folder, std::string_view(search).substr(search_folder.size()));
    // Name order, byte by byte, as NTFS delivers a folder: the same folder gives the same
    // sequence on every machine, whatever order the file system keeps.
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

std::unique_ptr<ImageFolder> NewImageFolder() { return std::make_unique<PosixImageFolder>(); }

}  // namespace platform::posix
