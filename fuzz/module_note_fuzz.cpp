// The desktop module's mark as the program reads it before loading a file: any bytes give a mark
// or nothing, never a crash or a read outside the file.
#include <cstdint>
#include <cstring>
#include <optional>

#include "desktops/host/module_note.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<desktops::ModuleMark> mark = desktops::ReadModuleMark(
      [data, size](std::uint64_t offset, void* out, std::size_t n) {
        FUZZ_CHECK(offset <= size && n <= size - offset);
        std::memcpy(out, data + offset, n);
        return true;
      },
      size, desktops::OwnMachine());
  if (mark) {
    FUZZ_CHECK(mark->release.size() < desktops::kModuleReleaseSize);
    for (char c : mark->release) FUZZ_CHECK(c >= 0x20 && c <= 0x7e);
  }
  return 0;
}
