// Directory search through FindFirstFileA / FindNextFileA, plain files only.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

// Hidden, system, volume label, directory.
constexpr DWORD kSkipped =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8 | FILE_ATTRIBUTE_DIRECTORY;
static_assert(kSkipped == 0x1E);

bool Passes(const WIN32_FIND_DATAA& data) { return (data.dwFileAttributes & kSkipped) == 0; }

void Deliver(const WIN32_FIND_DATAA& data, FindData& entry) {
  // The long name as the system delivers it, whichever of the entry's names matched.
  entry.name.assign(data.cFileName);
  entry.attributes = data.dwFileAttributes;
}

class Win32Search : public Search {
 public:
  explicit Win32Search(HANDLE handle) : handle_(handle) {}
  ~Win32Search() override { FindClose(handle_); }
  Win32Search(const Win32Search&) = delete;
  Win32Search& operator=(const Win32Search&) = delete;

  bool Next(FindData& entry) override {
    WIN32_FIND_DATAA data;
    do {
      if (!FindNextFileA(handle_, &data)) return false;
    } while (!Passes(data));
    Deliver(data, entry);
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<Search> Win32DirectorySearch::FindFirst(const std::string& search_text,
                                                        FindData& first) {
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(search_text.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  while (!Passes(data)) {
    if (!FindNextFileA(handle, &data)) {
      FindClose(handle);  // opened, but every entry was skipped
      return nullptr;
    }
  }
  Deliver(data, first);
  return std::make_unique<Win32Search>(handle);
}

}  // namespace platform::win32
