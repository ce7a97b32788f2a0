// The picture files of a folder through FindFirstFileA / FindNextFileA, plain files only.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

// Hidden, system, volume label, directory.
constexpr DWORD kSkipped =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8 | FILE_ATTRIBUTE_DIRECTORY;
static_assert(kSkipped == 0x1E);

class Win32ImageFolder : public ImageFolder {
 public:
  std::vector<std::string> List(const std::string& folder, std::string_view pattern) override {
    // The system matches the pattern itself, against the long and the short name of each
    // entry; what it delivers is taken as it is.
    std::vector<std::string> names;
    const std::string search_text = folder + '\\' + std::string(pattern);
    WIN32_FIND_DATAA data;
    HANDLE handle = FindFirstFileA(search_text.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return names;
    do {
      // The long name as the system delivers it, whichever of the entry's names matched.
      if ((data.dwFileAttributes & kSkipped) == 0) names.emplace_back(data.cFileName);
    } while (FindNextFileA(handle, &data));
    FindClose(handle);
    return names;
  }
};

}  // namespace

std::unique_ptr<ImageFolder> MakeImageFolder() { return std::make_unique<Win32ImageFolder>(); }

}  // namespace platform::win32
