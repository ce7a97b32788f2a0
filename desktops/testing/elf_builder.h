// Small ELF shared objects in memory for the module's mark (desktops/host/module_note.h): an ELF
// header of this build's class and byte order, program headers, and note segments after them.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "desktops/host/module_note.h"

namespace desktops::testing {

// One note: its owner (with its NUL, as the file holds it), type and description.
struct NoteEntry {
  std::string owner;
  std::uint32_t type = 0;
  std::string description;
};

// The bytes of notes as a segment aligned to align holds them.
inline std::string NoteBytes(const std::vector<NoteEntry>& notes, std::size_t align = 4) {
  std::string out;
  const auto word = [&out](std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  };
  const auto pad = [&out, align] { out.resize((out.size() + align - 1) / align * align, '\0'); };
  for (const NoteEntry& n : notes) {
    word(static_cast<std::uint32_t>(n.owner.size()));
    word(static_cast<std::uint32_t>(n.description.size()));
    word(n.type);
    out += n.owner;
    pad();
    out += n.description;
    pad();
  }
  return out;
}

// The note of a module of protocol and release, as MakeModuleNote lays it out.
inline NoteEntry ModuleNoteEntry(std::uint32_t protocol, const std::string& release) {
  const ModuleNote note = MakeModuleNote(protocol, release);
  return {std::string(kModuleNoteOwner, sizeof kModuleNoteOwner), kModuleNoteType,
          std::string(reinterpret_cast<const char*>(&note.protocol),
                      sizeof note.protocol + sizeof note.release)};
}

// A segment of an ElfFile: its type, alignment and bytes.
struct Segment {
  std::uint32_t type = PT_NOTE;
  std::uint64_t align = 4;
  std::string bytes;
};

// An ELF shared object for machine holding the segments, one after the other behind the program
// headers.
inline std::string ElfFile(const std::vector<Segment>& segments, std::uint16_t machine) {
  ElfW(Ehdr) header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  header.e_ident[EI_DATA] = ELFDATA2LSB;
#else
  header.e_ident[EI_DATA] = ELFDATA2MSB;
#endif
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(ElfW(Phdr));
  header.e_phnum = static_cast<std::uint16_t>(segments.size());
  std::string out(reinterpret_cast<const char*>(&header), sizeof header);
  std::uint64_t offset = sizeof header + segments.size() * sizeof(ElfW(Phdr));
  for (const Segment& s : segments) {
    ElfW(Phdr) p{};
    p.p_type = s.type;
    p.p_offset = offset;
    p.p_filesz = p.p_memsz = s.bytes.size();
    p.p_align = s.align;
    out.append(reinterpret_cast<const char*>(&p), sizeof p);
    offset += s.bytes.size();
  }
  for (const Segment& s : segments) out += s.bytes;
  return out;
}

}  // namespace desktops::testing
