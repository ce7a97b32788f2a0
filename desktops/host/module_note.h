// The mark of this program's desktop module: an ELF note that the module's build puts into its
// file, read from the file before anything of it is loaded. Loading a shared object runs its
// constructors (and its libraries'), so a check made after dlopen comes too late for a foreign
// library: the program looks at the note first and loads only a file that carries it.
//
// The note, in the module's PT_NOTE segment (section ".note.solvane"): owner "Solvane", type
// kModuleNoteType, its description the u32 protocol version (codec.h) and the release that
// built it, NUL-padded. `readelf -n libsolvane-desktops.so` shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktops {

inline constexpr char kModuleNoteOwner[] = "Solvane";
inline constexpr std::uint32_t kModuleNoteType = 1;
inline constexpr std::size_t kModuleReleaseSize = 24;

// The note as it lies in the file: 4-byte words, the owner's name padded to 8 bytes.
struct ModuleNote {
  std::uint32_t name_size = sizeof kModuleNoteOwner;
  std::uint32_t description_size = 4 + kModuleReleaseSize;
  std::uint32_t type = kModuleNoteType;
  char owner[8] = {'S', 'o', 'l', 'v', 'a', 'n', 'e', '\0'};
  std::uint32_t protocol = 0;
  char release[kModuleReleaseSize] = {};
};
static_assert(sizeof(ModuleNote) == 12 + 8 + 4 + kModuleReleaseSize);

// The note of a module that speaks protocol, built by release (cut to fit).
constexpr ModuleNote MakeModuleNote(std::uint32_t protocol, std::string_view release) {
  ModuleNote note;
  note.protocol = protocol;
  for (std::size_t i = 0; i < release.size() && i + 1 < kModuleReleaseSize; ++i) {
    note.release[i] = release[i];
  }
  return note;
}

// Puts a ModuleNote object into the module's note section (and so its PT_NOTE segment):
//   SOLVANE_MODULE_NOTE const desktops::ModuleNote kNote = desktops::MakeModuleNote(...);
#define SOLVANE_MODULE_NOTE [[gnu::section(".note.solvane"), gnu::used, gnu::aligned(4)]]

// What a module's note says.
struct ModuleMark {
  std::uint32_t protocol = 0;
  std::string release;  // printable ASCII up to a NUL; "" where the note held anything else
};

// Reads up to n bytes of the file at offset into out; whether all n were read.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t n)>;

// The mark of the file of size bytes that read reads: an ELF shared object of this build's class
// (32 or 64 bits) and byte order, for machine (e_machine), whose program headers (at most 256) name a PT_NOTE segment (at most 64 KiB, inside the file) holding the
// note; nullopt for anything else. Only the ELF header, the program headers and the note
// segments are read.
std::optional<ModuleMark> ReadModuleMark(const ReadAt& read, std::uint64_t size,
                                         std::uint16_t machine);

// This program's own e_machine, from its ELF header in memory.
std::uint16_t OwnMachine();

}  // namespace desktops
