// A PNG file decoded as a run's load stage does it: a refusal must be the invalid-picture
// failure the run absorbs (or running out of resources), and what is decoded must be a sound
// 24-bit wallpaper bitmap that reads back the same. The first byte chooses the display: bit 0
// set is a screen of 8 bits or fewer, whose bitmap is quantized. The rest is the file.
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "wallpaper/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bmp::MemoryFile file(std::span<const std::uint8_t>(data + 1, size - 1));
  fuzz::CheckDecoded([&] { return wallpaper::ReadPng(file); }, (data[0] & 1) != 0);
  return 0;
}
