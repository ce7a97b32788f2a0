// The picture files of a folder through FindFirstFileA / FindNextFileA, plain files only.
#include <windows.h>

#include <cstdio>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

// Hidden, system, volume label, directory.
constexpr DWORD kSkipped =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8 | FILE_ATTRIBUTE_DIRECTORY;
static_assert(kSkipped == 0x1E);

// Calls each(data) for every entry the search text delivers.
template <typename Each>
void Search(const std::string& search_text, Each&& each) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(search_text.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return;
  do {
    each(data);
  } while (FindNextFileA(handle, &data));
  FindClose(handle);
}

// The volume's serial number and the folder's file index, the same through every link.
std::string IdentityOf(const std::string& folder) {
  HANDLE h = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%08lx:%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  return text;
}

class Win32ImageFolder : public ImageFolder {
 public:
  FolderListing Scan(const std::string& folder, const std::vector<std::string>& patterns,
                     bool with_folders) override {
    // The system matches each pattern itself, against the long and the short name of each
    // entry; what it delivers is taken as it is, one search per pattern.
    FolderListing listing;
    listing.files.resize(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      Search(folder + '\\' + patterns[i], [&](const WIN32_FIND_DATAA& data) {
        // The long name as the system delivers it, whichever of the entry's names matched.
        if ((data.dwFileAttributes & kSkipped) == 0) listing.files[i].emplace_back(data.cFileName);
      });
    }
    if (with_folders) {
      Search(folder + "\\*", [&](const WIN32_FIND_DATAA& data) {
        const std::string_view name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return;
        if (name == "." || name == "..") return;
        listing.folders.emplace_back(name);
      });
    }
    return listing;
  }
  std::string Identity(const std::string& folder) override { return IdentityOf(folder); }
};

}  // namespace

std::unique_ptr<ImageFolder> MakeImageFolder() { return std::make_unique<Win32ImageFolder>(); }

}  // namespace platform::win32
