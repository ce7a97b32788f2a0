// The directory search on POSIX. POSIX has no hidden or system attribute, so the search gives
// them a meaning of its own: a name beginning with "." is hidden, and anything that is not a
// regular file once symbolic links are followed (fifo, socket, device, dangling link) is a
// system entry. Both are skipped, as are folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/posix/name_pattern.h"
#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

// The entries of one search, read at its opening and delivered from memory.
class PosixSearch : public Search {
 public:
  explicit PosixSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
  bool Next(FindData& entry) override {
    if (next_ == entries_.size()) return false;
    entry = std::move(entries_[next_++]);
    return true;
  }

 private:
  std::vector<FindData> entries_;
  std::size_t next_ = 0;
};

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

}  // namespace

std::unique_ptr<Search> PosixDirectorySearch::FindFirst(const std::string& search_text,
                                                        FindData& first) {
  // A C string cannot name what lies beyond a zero byte: such a text names nothing.
  if (search_text.find('\0') != std::string::npos) return nullptr;
  const std::size_t cut = search_text.rfind('/');
  // Without a separator the pattern applies to the current folder.
  const std::string folder = cut == std::string::npos ? "." : search_text.substr(0, cut + 1);
  const std::string_view pattern = cut == std::string::npos
                                       ? std::string_view(search_text)
                                       : std::string_view(search_text).substr(cut + 1);

  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return nullptr;
  DirCloser closer(dir);
  const int fd = dirfd(dir);

  // One reading of the folder per search, filtered by name before anything is asked of the
  // file system, so a large folder costs one look per entry and a stat per candidate only.
  std::vector<FindData> entries;
  for (;;) {
    const dirent* d = readdir(dir);
    // A failing read ends the listing; what was read so far is still delivered.
    if (d == nullptr) break;
    const std::string_view name = d->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    if (!MatchesPattern(name, pattern)) continue;
    if (d->d_type == DT_DIR) continue;
    struct stat st {};
    if (fstatat(fd, d->d_name, &st, 0) != 0) continue;  // dangling link, or gone meanwhile
    if (!S_ISREG(st.st_mode)) continue;                 // folder or system entry
    const bool read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    entries.push_back(FindData{std::string(name), read_only ? kAttrReadOnly : kAttrNormal});
  }
  if (entries.empty()) return nullptr;

  // Name order, byte by byte, as NTFS delivers a folder: the same folder gives the same
  // sequence on every machine, whatever order the file system keeps.
  std::sort(entries.begin(), entries.end(),
            [](const FindData& a, const FindData& b) { return a.name < b.name; });
  auto search = std::make_unique<PosixSearch>(std::move(entries));
  search->Next(first);
  return search;
}

}  // namespace platform::posix
