// What the core needs of the OS itself, with no desktop behind it: the image offset of a code
// address, memory pages given back and the system's libraries that only some runs need.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

extern "C" char __executable_start;  // set by the linker at the image's first byte

namespace platform {

std::uint32_t ImageOffset(const void* code_address) {
  auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - base);
}

void DiscardMemory(void* data, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

LibraryFunction SystemLibraryFunction(const char* soname, const char* function,
                                      std::string* reason) {
  // A name with a '/' would be opened as a path, relative to the working folder.
  if (*soname == '\0' || std::strchr(soname, '/') != nullptr) {
    *reason = std::string(soname) + ": not a library's name";
    return nullptr;
  }
  // Never closed: loading it again is the dynamic linker's own count of a library it holds, so
  // that no table of handles (and no lock for one) is needed here. Every symbol is bound now, so
  // that a library missing one of its own is refused here rather than ending the run at a call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *reason = why != nullptr ? why : std::string(soname) + ": not loaded";
    return nullptr;
  }
  void* address = dlsym(handle, function);
  if (address == nullptr) {
    *reason = std::string(soname) + " " + function + ": no such function";
    return nullptr;
  }
  return reinterpret_cast<LibraryFunction>(address);
}

}  // namespace platform
