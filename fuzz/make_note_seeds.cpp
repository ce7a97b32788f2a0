// Writes the seed files of module_note_fuzz into a folder: small ELF files with the module's
// note, beside another note, and without it.
#include <filesystem>
#include <fstream>
#include <string>

#include "desktops/host/codec.h"
#include "desktops/testing/elf_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace t = desktops::testing;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::uint16_t machine = desktops::OwnMachine();
  const t::NoteEntry ours = t::ModuleNoteEntry(desktops::kProtocolVersion, "0.1.0");
  const t::NoteEntry gnu = {std::string("GNU\0", 4), 3, std::string(20, '\x11')};
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"module", t::ElfFile({{PT_NOTE, 4, t::NoteBytes({ours})}}, machine)},
      {"after-gnu", t::ElfFile({{PT_NOTE, 4, t::NoteBytes({gnu, ours})}}, machine)},
      {"aligned-8", t::ElfFile({{PT_LOAD, 4096, std::string(32, '\0')},
                                {PT_NOTE, 8, t::NoteBytes({gnu, ours}, 8)}},
                               machine)},
      {"no-note", t::ElfFile({{PT_NOTE, 4, t::NoteBytes({gnu})}}, machine)},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
    out << seed.bytes;
    if (!out) return 1;
  }
  return 0;
}
