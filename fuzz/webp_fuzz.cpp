// A WebP file decoded as a run's load stage does it, checked as png_fuzz checks a PNG (the size
// the header gives, where the WebP reader reads one: libwebp takes some files it does not). The
// first byte chooses the display (bit 0: 8 bits or fewer); the rest is the file.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/webp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  bmp::MemoryFile file(bytes);
  fuzz::CheckDecoded([&] { return wallpaper::ReadWebp(file); }, (data[0] & 1) != 0,
                     wallpaper::WebpReader().read_header(bytes), false);
  return 0;
}
