// What a HEIF or AVIF file's boxes tell of its primary image without libheif: the file type
// (its brands), and the primary image's size and transformations from the meta box's item
// properties. For the readers' headers and for the Exif orientation that only a file without
// HEIF's own turns is shown by.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace wallpaper {

enum class HeifBrand {
  kHeif,  // HEVC coded (heic, heix, heim, heis, hevc, hevx), or mif1 / msf1 without AV1
  kAvif,  // AV1 coded (avif, avis)
};

struct HeifPrimary {
  HeifBrand brand = HeifBrand::kHeif;
  std::uint32_t width = 0;  // its ispe, turned by its irot as libheif turns the size
  std::uint32_t height = 0;
  int quarter_turns = 0;      // irot: anticlockwise
  bool mirrored = false;      // imir
  bool cropped = false;       // clap
  bool another_meta = false;  // a second meta box after the one read, which libheif reads instead
};

// The file type box first, then the meta box with the primary item (pitm) and its properties
// (iprp: ipco, ipma), within the bytes given; nullopt when they hold no such file, or end
// before the primary image's size (ispe). The first meta box, so that a file's first bytes tell
// what the whole file does.
std::optional<HeifPrimary> ReadHeifBoxes(std::span<const std::uint8_t> bytes);

}  // namespace wallpaper
