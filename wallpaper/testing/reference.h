// What tests compare a wallpaper bitmap with: djpeg's BMP of a JPEG file (libjpeg's own
// program, Debian's libjpeg-turbo-progs), read back with the BMP builder's parser; pngtopnm's
// and dwebp's pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "wallpaper/reader.h"

namespace wallpaper::testing {

using bmp::testing::BmpParts;
using bmp::testing::ParseBmp;
using bmp::testing::Row;
using bmp::testing::U32;

// djpeg's BMP of the JPEG bytes, with extra options ("-colors 236").
BmpParts Djpeg(const std::string& jpeg, const std::string& options = "");

// A picture ImageMagick's convert makes from its arguments ("-size 9x5 gradient: ..."), in
// the format out names ("x.png"); then, for a WebP, cwebp's or img2webp's command run on
// PNGs made so.
std::string Convert(const std::string& arguments, const std::string& out);
// The output of a shell command run in a folder of its own holding the files given (name,
// bytes); "%" in the command stands for that folder.
std::string ShellOutput(const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& files = {});

// Red, green, blue of every pixel, top row first.
struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
// pngtopnm's picture of the PNG bytes, mixed over black and brought to 8 bits (pnmdepth).
Rgb Pngtopnm(const std::string& png);
// dwebp's picture of the WebP bytes, its alpha composited over black as the wallpaper step
// does it: each colour times alpha / 255, rounded.
Rgb Dwebp(const std::string& webp);
// The picture each format's own decoder makes of the file, as a PNG mixed over black and
// brought to 8 bits as Pngtopnm does: heif-convert (libheif's, for HEIF and AVIF; the file is
// given the extension named), avifdec (libavif's) and djxl (libjxl's).
Rgb HeifConvert(const std::string& file, const std::string& extension);
Rgb Avifdec(const std::string& avif);
Rgb Djxl(const std::string& jxl);
// The pixels of a 24-bit bitmap (either row order), as Rgb.
Rgb PixelsOf(const bmp::Bitmap& bitmap);

// What reader reads of the file's header, for the size the reference gives.
inline std::optional<PictureHeader> HeaderOf(const PictureReader& reader, const std::string& file) {
  return reader.read_header(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

}  // namespace wallpaper::testing
