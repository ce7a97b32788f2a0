// What the core needs of the OS itself: the image offset of a code address, memory pages given
// back, the libraries of the program's folder and the system's words for an error.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's symbol for the image's first byte

namespace platform {

std::uint32_t ImageOffset(const void* code_address) {
  auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - base);
}

void DiscardMemory(void* data, std::size_t size) {
  static const std::uintptr_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::uintptr_t>(info.dwPageSize);
  }();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (first >= last) return;
  // Decommitted pages lose their frames; committed again at once, they read as zeros when next
  // touched, and the range stays usable by whoever owns it.
  void* pages = reinterpret_cast<void*>(first);
  if (VirtualFree(pages, last - first, MEM_DECOMMIT)) {
    VirtualAlloc(pages, last - first, MEM_COMMIT, PAGE_READWRITE);
  }
}

LibraryFunction ProgramLibraryFunction(const std::string& library, const char* function,
                                       std::string* reason) {
  // Loaded once, by its full path in the executable's folder, never from the search path; the
  // libraries it imports (libde265.dll for libheif.dll) are found beside it first.
  static std::map<std::string, HMODULE> loaded;
  auto found = loaded.find(library);
  if (found == loaded.end()) {
    wchar_t path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) {
      *reason = "the program's folder: " + win32::ErrorReason(GetLastError());
      return nullptr;
    }
    std::wstring file(path, n);
    file.erase(file.find_last_of(L"\\/:") + 1);
    for (char c : library) file += static_cast<wchar_t>(static_cast<unsigned char>(c));
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      *reason = library + ": " + win32::ErrorReason(GetLastError());
      return nullptr;
    }
    found = loaded.emplace(library, module).first;
  }
  FARPROC address = GetProcAddress(found->second, function);
  if (address == nullptr) {
    *reason = library + " " + function + ": " + win32::ErrorReason(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<LibraryFunction>(address);
}

}  // namespace platform

namespace platform::win32 {

std::string ErrorReason(std::uint32_t error) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer, sizeof buffer, nullptr);
  std::string reason(buffer, n);
  // The system's messages end in a line break.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(error);
  return reason;
}

}  // namespace platform::win32
