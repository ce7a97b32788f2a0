// The module's mark, read from files before anything of them is loaded: the module as built
// carries it, other libraries do not, and crafted files give a mark or nothing, never a read past
// their end.
#include "desktops/host/module_note.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "desktops/host/codec.h"
#include "desktops/testing/elf_builder.h"

namespace desktops {
namespace {

using testing::ElfFile;
using testing::ModuleNoteEntry;
using testing::NoteBytes;
using testing::NoteEntry;
using testing::Segment;

std::optional<ModuleMark> MarkOf(const std::string& bytes) {
  return ReadModuleMark(
      [&bytes](std::uint64_t offset, void* out, std::size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        std::memcpy(out, bytes.data() + offset, n);
        return true;
      },
      bytes.size(), OwnMachine());
}

std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ModuleMark, TheModuleAsBuiltCarriesItsProtocolVersion) {
  const std::optional<ModuleMark> mark = MarkOf(FileBytes(SOLVANE_MODULE));
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->protocol, kProtocolVersion);
  EXPECT_FALSE(mark->release.empty());
  // This test program (a position-independent executable, as a shared object is) and the C
  // library carry none.
  EXPECT_FALSE(MarkOf(FileBytes("/proc/self/exe")));
  EXPECT_FALSE(MarkOf(FileBytes("/proc/self/exe").substr(0, 100)));
}

TEST(ModuleMark, CraftedFiles) {
  const std::uint16_t machine = OwnMachine();
  const NoteEntry ours = ModuleNoteEntry(kProtocolVersion, "1.2.3");
  const NoteEntry gnu = {std::string("GNU\0", 4), 3, std::string(20, '\x11')};
  std::string wrong_owner = NoteBytes({ours});
  wrong_owner[12] = 's';
  std::string other_class = ElfFile({{PT_NOTE, 4, NoteBytes({ours})}}, machine);
  other_class[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
  std::string executable = ElfFile({{PT_NOTE, 4, NoteBytes({ours})}}, machine);
  const std::uint16_t exec_type = ET_EXEC;
  std::memcpy(executable.data() + offsetof(ElfW(Ehdr), e_type), &exec_type, sizeof exec_type);
  std::string bad_release = NoteBytes({ModuleNoteEntry(kProtocolVersion, "1.2\n")});
  const std::string full = ElfFile({{PT_NOTE, 4, NoteBytes({ours})}}, machine);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint32_t> protocol;
    std::string release;
  } cases[] = {
      {"the note alone", full, kProtocolVersion, "1.2.3"},
      {"after GNU's note", ElfFile({{PT_NOTE, 4, NoteBytes({gnu, ours})}}, machine),
       kProtocolVersion, "1.2.3"},
      {"in a second segment",
       ElfFile({{PT_LOAD, 4096, std::string(64, '\0')},
                {PT_NOTE, 8, NoteBytes({gnu}, 8)},
                {PT_NOTE, 4, NoteBytes({ours})}},
               machine),
       kProtocolVersion, "1.2.3"},
      {"in an 8-aligned segment", ElfFile({{PT_NOTE, 8, NoteBytes({gnu, ours}, 8)}}, machine),
       kProtocolVersion, "1.2.3"},
      {"another protocol version",
       ElfFile({{PT_NOTE, 4, NoteBytes({ModuleNoteEntry(7, "9.0")})}}, machine), 7, "9.0"},
      {"a release that is no text", ElfFile({{PT_NOTE, 4, bad_release}}, machine),
       kProtocolVersion, ""},
      {"no note", ElfFile({{PT_NOTE, 4, NoteBytes({gnu})}}, machine), std::nullopt, ""},
      {"no segment", ElfFile({}, machine), std::nullopt, ""},
      {"the note in a segment that is no note",
       ElfFile({{PT_LOAD, 4, NoteBytes({ours})}}, machine), std::nullopt, ""},
      {"another owner", ElfFile({{PT_NOTE, 4, wrong_owner}}, machine), std::nullopt, ""},
      {"another machine",
       ElfFile({{PT_NOTE, 4, NoteBytes({ours})}}, static_cast<std::uint16_t>(machine + 1)),
       std::nullopt, ""},
      {"another class", other_class, std::nullopt, ""},
      {"an executable", executable, std::nullopt, ""},
      {"cut inside the note", full.substr(0, full.size() - 10), std::nullopt, ""},
      {"cut inside the program headers", full.substr(0, sizeof(ElfW(Ehdr)) + 8), std::nullopt,
       ""},
      {"the header alone", full.substr(0, sizeof(ElfW(Ehdr))), std::nullopt, ""},
      {"no ELF file", std::string(200, 'x'), std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ModuleMark> mark = MarkOf(c.bytes);
    ASSERT_EQ(mark.has_value(), c.protocol.has_value());
    if (!mark) continue;
    EXPECT_EQ(mark->protocol, *c.protocol);
    EXPECT_EQ(mark->release, c.release);
  }
}

// Sizes in the headers that point past the file, or are too large to hold, are refused without
// reading there.
TEST(ModuleMark, SizesBeyondTheFile) {
  const std::uint16_t machine = OwnMachine();
  const std::string full =
      ElfFile({{PT_NOTE, 4, NoteBytes({ModuleNoteEntry(kProtocolVersion, "1")})}}, machine);
  const auto header = [&](auto change) {
    std::string bytes = full;
    ElfW(Ehdr) h;
    std::memcpy(&h, bytes.data(), sizeof h);
    change(h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
  };
  const auto segment = [&](auto change) {
    std::string bytes = full;
    ElfW(Phdr) p;
    std::memcpy(&p, bytes.data() + sizeof(ElfW(Ehdr)), sizeof p);
    change(p);
    std::memcpy(bytes.data() + sizeof(ElfW(Ehdr)), &p, sizeof p);
    return bytes;
  };
  const auto note = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = full;
    std::memcpy(bytes.data() + sizeof(ElfW(Ehdr)) + sizeof(ElfW(Phdr)) + at, &value, 4);
    return bytes;
  };
  const std::string cases[] = {
      header([](ElfW(Ehdr)& h) { h.e_phnum = 257; }),
      header([](ElfW(Ehdr)& h) { h.e_phnum = 0xffff; }),
      header([](ElfW(Ehdr)& h) { h.e_phoff = 1u << 30; }),
      header([](ElfW(Ehdr)& h) { h.e_phoff = ~decltype(h.e_phoff){0}; }),
      header([](ElfW(Ehdr)& h) { h.e_phentsize = 16; }),
      segment([](ElfW(Phdr)& p) { p.p_offset = 1u << 30; }),
      segment([](ElfW(Phdr)& p) { p.p_offset = ~decltype(p.p_offset){0}; }),
      segment([](ElfW(Phdr)& p) { p.p_filesz += 1; }),
      segment([](ElfW(Phdr)& p) { p.p_filesz = ~decltype(p.p_filesz){0}; }),
      note(0, 0xfffffff0u),  // the owner's size
      note(4, 0xfffffff0u),  // the description's size
      note(4, 4),            // a description too short to be ours
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(MarkOf(cases[i]));
  }
}

}  // namespace
}  // namespace desktops
