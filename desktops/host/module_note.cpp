#include "desktops/host/module_note.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The program's own ELF header, which the linker places at the start of its first segment.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace desktops {

namespace {

constexpr std::size_t kMaxProgramHeaders = 256;
constexpr std::uint64_t kMaxNoteSegment = 64 * 1024;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::uint32_t Word(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The mark in one note segment's bytes, whose entries are aligned to align bytes.
std::optional<ModuleMark> MarkIn(const std::vector<unsigned char>& notes, std::uint64_t align) {
  const auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
  std::uint64_t at = 0;
  while (notes.size() - at >= 12) {
    const std::uint64_t name_size = Word(&notes[at]), description_size = Word(&notes[at + 4]);
    const std::uint32_t type = Word(&notes[at + 8]);
    // Each part starts at an offset aligned to align.
    const std::uint64_t name_at = at + 12;
    if (name_size > notes.size() - name_at) return std::nullopt;
    const std::uint64_t description_at = padded(name_at + name_size);
    if (description_at > notes.size()) return std::nullopt;
    // The last one's padding may be left out.
    if (description_size > notes.size() - description_at) return std::nullopt;
    if (type == kModuleNoteType && name_size == sizeof kModuleNoteOwner &&
        std::memcmp(&notes[name_at], kModuleNoteOwner, sizeof kModuleNoteOwner) == 0 &&
        description_size == 4 + kModuleReleaseSize) {
      ModuleMark mark;
      mark.protocol = Word(&notes[description_at]);
      // Text up to its NUL, which MakeModuleNote always leaves.
      const char* release = reinterpret_cast<const char*>(&notes[description_at + 4]);
      const std::size_t length = strnlen(release, kModuleReleaseSize);
      if (length < kModuleReleaseSize &&
          std::all_of(release, release + length, [](char c) { return c >= 0x20 && c <= 0x7e; })) {
        mark.release.assign(release, length);
      }
      return mark;
    }
    at = std::min<std::uint64_t>(padded(description_at + description_size), notes.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<ModuleMark> ReadModuleMark(const ReadAt& read, std::uint64_t size,
                                         std::uint16_t machine) {
  ElfW(Ehdr) header;
  if (size < sizeof header || !read(0, &header, sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kOwnClass ||
      header.e_ident[EI_DATA] != kOwnByteOrder || header.e_type != ET_DYN ||
      header.e_machine != machine || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders || header.e_phoff > size ||
      std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)) > size - header.e_phoff) {
    return std::nullopt;
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!read(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) {
    return std::nullopt;
  }
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type != PT_NOTE || segment.p_filesz == 0 || segment.p_filesz > kMaxNoteSegment ||
        segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      continue;
    }
    std::vector<unsigned char> notes(static_cast<std::size_t>(segment.p_filesz));
    if (!read(segment.p_offset, notes.data(), notes.size())) continue;
    // Notes are aligned to 4 bytes, those of a segment aligned to 8 (GNU properties) to 8.
    if (std::optional<ModuleMark> mark = MarkIn(notes, segment.p_align == 8 ? 8 : 4)) return mark;
  }
  return std::nullopt;
}

std::uint16_t OwnMachine() { return __ehdr_start.e_machine; }

}  // namespace desktops
