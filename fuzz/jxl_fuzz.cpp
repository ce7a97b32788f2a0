// A JPEG XL file decoded as a run's load stage does it, checked as png_fuzz checks a PNG (the
// size its header gives, turned as the picture is shown, where the JPEG XL reader reads one).
// The first byte chooses the display (bit 0: 8 bits or fewer); the rest is the file.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/jxl_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  bmp::MemoryFile file(bytes);
  fuzz::CheckDecoded([&] { return wallpaper::ReadJxl(file); }, (data[0] & 1) != 0,
                     wallpaper::JxlReader().read_header(bytes), false);
  return 0;
}
