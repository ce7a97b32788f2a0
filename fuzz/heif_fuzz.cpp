// A HEIF or AVIF file decoded as a run's load stage does it (libheif with libde265 and dav1d),
// checked as png_fuzz checks a PNG: the size the reader's header gives, where it reads one (a
// cropped picture's it leaves to libheif). heif_fuzz and avif_fuzz are this one target for the
// two readers (SOLVANE_FUZZ_AVIF). The first byte chooses the display (bit 0: 8 bits or fewer);
// the rest is the file.
#include <cstdint>
#include <span>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/heif_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  bmp::MemoryFile file(bytes);
#ifdef SOLVANE_FUZZ_AVIF
  const wallpaper::PictureReader& reader = wallpaper::AvifReader();
#else
  const wallpaper::PictureReader& reader = wallpaper::HeifReader();
#endif
  fuzz::CheckDecoded([&] { return std::move(*reader.load(file)).Whole(false); }, (data[0] & 1) != 0,
                     reader.read_header(bytes), false);
  return 0;
}
