// What the core needs of the OS itself: the image offset of a code address and memory pages
// given back.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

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

}  // namespace platform
