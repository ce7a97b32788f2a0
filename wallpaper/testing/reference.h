// What tests compare a wallpaper bitmap with: the fields of a BMP file, and djpeg's BMP of a
// JPEG file (libjpeg's own program, Debian's libjpeg-turbo-progs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp/bitmap.h"

namespace wallpaper::testing {

struct BmpParts {
  std::uint32_t file_size = 0;     // bfSize
  std::uint32_t pixel_offset = 0;  // bfOffBits
  int width = 0, height = 0, bits = 0;
  std::uint32_t compression = 0, size_image = 0, colours_used = 0;
  std::vector<bmp::RgbQuad> table;   // fourth byte as stored
  std::vector<std::uint8_t> pixels;  // stride * height bytes from bfOffBits
};

std::uint32_t U32(const std::string& bytes, std::size_t at);

// Fields of a BMP file with a 40-byte info header; throws when it is none.
BmpParts ParseBmp(const std::string& bytes);

// djpeg's BMP of the JPEG bytes, with extra options ("-colors 236").
BmpParts Djpeg(const std::string& jpeg, const std::string& options = "");

// The pixels of row y (bottom row first) without its alignment bytes.
std::vector<std::uint8_t> Row(const BmpParts& bmp, int y);

}  // namespace wallpaper::testing
