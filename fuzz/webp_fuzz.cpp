// A WebP file decoded as a run's load stage does it, checked as png_fuzz checks a PNG. The
// first byte chooses the display (bit 0: 8 bits or fewer); the rest is the file.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/webp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bmp::MemoryFile file(std::span<const std::uint8_t>(data + 1, size - 1));
  fuzz::CheckDecoded([&] { return wallpaper::ReadWebp(file); }, (data[0] & 1) != 0);
  return 0;
}
