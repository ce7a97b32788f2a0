// What the core needs of the OS itself, with no desktop behind it: the image offset of a code
// address, memory pages given back and the libraries of the program's folder.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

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

LibraryFunction ProgramLibraryFunction(const std::string& library, const char* function,
                                       std::string* reason) {
  static std::map<std::string, void*> loaded;
  auto found = loaded.find(library);
  if (found == loaded.end()) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
      *reason = "the program's folder: " + error.message();
      return nullptr;
    }
    void* handle = dlopen((program.parent_path() / library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      *reason = why != nullptr ? why : library + ": not loaded";
      return nullptr;
    }
    found = loaded.emplace(library, handle).first;
  }
  void* address = dlsym(found->second, function);
  if (address == nullptr) {
    *reason = library + " " + function + ": no such function";
    return nullptr;
  }
  return reinterpret_cast<LibraryFunction>(address);
}

}  // namespace platform
