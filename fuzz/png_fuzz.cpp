// A PNG file decoded as a run's load stage does it: a refusal must be the invalid-picture
// failure the run absorbs (or running out of resources), and what is decoded must be a sound
// 24-bit wallpaper bitmap that reads back the same, of the size the PNG reader reads in the
// header. The first byte chooses the display: bit 0 set is a screen of 8 bits or fewer, whose
// bitmap is quantized. The rest is the file.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  bmp::MemoryFile file(bytes);
  fuzz::CheckDecoded([&] { return wallpaper::ReadPng(file); }, (data[0] & 1) != 0,
                     wallpaper::PngReader().read_header(bytes), true);
  return 0;
}
