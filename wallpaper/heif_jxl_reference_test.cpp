// HEIF, AVIF and JPEG XL decoding checked against each format's own decoder: heif-convert
// (libheif, the same library: exactly, or within one step where libheif brings more than 8
// bits to 8 its own way), avifdec (libavif: its own conversion from YCbCr, one step apart at
// most) and djxl (libjxl). The files are made at test time by Debian's encoders, heif-enc,
// avifenc and cjxl, from pictures ImageMagick draws: tests for the Linux build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bmp/testing/recording_files.h"
#include "wallpaper/heif_image.h"
#include "wallpaper/jxl_image.h"
#include "wallpaper/testing/reference.h"

namespace {

using bmp::testing::MemorySource;
using wallpaper::testing::Convert;
using wallpaper::testing::Rgb;
using wallpaper::testing::ShellOutput;

// Pictures of odd sizes, as PNG: 8-bit, 16-bit, with alpha, grey.
const std::string kColour = "-size 33x17 gradient:red-blue -swirl 90";
const std::string kAlpha = "-alpha set -channel A -fx i/w +channel";
std::string Png(const std::string& picture, int colour_type, int depth) {
  return Convert(picture + " -depth " + std::to_string(depth) +
                     " -define png:color-type=" + std::to_string(colour_type) +
                     " -define png:bit-depth=" + std::to_string(depth),
                 "a.png");
}
std::string Png8(const std::string& picture) { return Png(picture, 2, 8); }
std::string Png16(const std::string& picture) { return Png(picture, 2, 16); }
std::string Png8Alpha(const std::string& picture) { return Png(picture + " " + kAlpha, 6, 8); }

// What an encoder's command makes of the PNGs a.png (and b.png): %/out.EXT.
std::string Encode(const std::string& command, const std::string& extension, const std::string& a,
                   const std::string& b = "") {
  return ShellOutput(command + " >/dev/null 2>&1 && cat '%/out." + extension + "'",
                     {{"a.png", a}, {"b.png", b}});
}

::testing::AssertionResult Matches(const Rgb& got, const Rgb& want, int tolerance) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " for "
                                         << want.width << "x" << want.height;
  }
  int worst = 0;
  for (std::size_t i = 0; i < want.rgb.size(); ++i) {
    worst = std::max(worst, std::abs(got.rgb[i] - want.rgb[i]));
    if (std::abs(got.rgb[i] - want.rgb[i]) > tolerance) {
      return ::testing::AssertionFailure()
             << "sample " << i << " (pixel " << i / 3 % want.width << "," << i / 3 / want.width
             << "): " << int(got.rgb[i]) << " for " << int(want.rgb[i]);
    }
  }
  return ::testing::AssertionSuccess() << "worst " << worst;
}

Rgb DecodeHeif(const std::string& bytes) {
  MemorySource file(bytes);
  return wallpaper::testing::PixelsOf(wallpaper::ReadHeif(file, wallpaper::messages::kHeifError));
}
Rgb DecodeJxl(const std::string& bytes) {
  MemorySource file(bytes);
  return wallpaper::testing::PixelsOf(wallpaper::ReadJxl(file));
}

TEST(HeifDecode, AsHeifConvertGivesIt) {
  const std::string colour = Png8(kColour);
  const std::string other = Png8("-size 33x17 plasma:fractal -seed 3");
  const struct {
    const char* name;
    std::string heic;
    int tolerance;
  } kCases[] = {
      {"8-bit", Encode("heif-enc -q 80 '%/a.png' -o '%/out.heic'", "heic", colour), 0},
      // libheif brings 10 bits to 8 its own way; heif-convert's PNG keeps 16 for pnmdepth.
      {"10-bit", Encode("heif-enc -b 10 -q 80 '%/a.png' -o '%/out.heic'", "heic", Png16(kColour)),
       1},
      {"lossless", Encode("heif-enc -L '%/a.png' -o '%/out.heic'", "heic", colour), 0},
      {"alpha", Encode("heif-enc -q 90 '%/a.png' -o '%/out.heic'", "heic", Png8Alpha(kColour)),
       0},
      {"5 x 3", Encode("heif-enc '%/a.png' -o '%/out.heic'", "heic",
                       Png8("-size 5x3 gradient:yellow-navy")),
       0},
      {"two images and a thumbnail: the primary one",
       Encode("heif-enc -t 8 '%/a.png' '%/b.png' -o '%/out.heic'", "heic", colour, other), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Matches(DecodeHeif(c.heic), wallpaper::testing::HeifConvert(c.heic, "heic"),
                        c.tolerance));
  }
}

TEST(AvifDecode, AsAvifdecAndHeifConvertGiveIt) {
  const std::string colour = Png8(kColour);
  const struct {
    const char* name;
    std::string avif;
    int heif_convert_tolerance;  // 0 at 8 bits, where libheif's own rounding does not come in
  } kCases[] = {
      {"8-bit 4:2:0", Encode("avifenc '%/a.png' '%/out.avif'", "avif", colour), 0},
      {"8-bit 4:4:4", Encode("avifenc -y 444 '%/a.png' '%/out.avif'", "avif", colour), 0},
      {"10-bit", Encode("avifenc -d 10 '%/a.png' '%/out.avif'", "avif", Png16(kColour)), 1},
      {"12-bit", Encode("avifenc -d 12 '%/a.png' '%/out.avif'", "avif", Png16(kColour)), 1},
      {"alpha", Encode("avifenc '%/a.png' '%/out.avif'", "avif", Png8Alpha(kColour)), 0},
      {"grid of 2 x 2",
       Encode("avifenc -g 2x2 '%/a.png' '%/out.avif'", "avif",
              Png8("-size 128x128 gradient:red-blue -swirl 90")),
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Rgb got = DecodeHeif(c.avif);
    EXPECT_TRUE(Matches(got, wallpaper::testing::Avifdec(c.avif), 1)) << "avifdec";
    EXPECT_TRUE(
        Matches(got, wallpaper::testing::HeifConvert(c.avif, "avif"), c.heif_convert_tolerance))
        << "heif-convert";
  }
}

TEST(JxlDecode, AsDjxlGivesIt) {
  const std::string colour = Png8(kColour);
  const struct {
    const char* name;
    std::string jxl;
  } kCases[] = {
      {"lossy", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", colour)},
      {"lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", colour)},
      {"16-bit lossless", Encode("cjxl -d 0 '%/a.png' '%/out.jxl'", "jxl", Png16(kColour))},
      {"alpha", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8Alpha(kColour))},
      {"grey", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl",
                      Png("-size 33x17 gradient:black-white -colorspace Gray", 0, 8))},
      {"1 x 1", Encode("cjxl '%/a.png' '%/out.jxl'", "jxl", Png8("-size 1x1 xc:orange"))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same library: exactly.
    EXPECT_TRUE(Matches(DecodeJxl(c.jxl), wallpaper::testing::Djxl(c.jxl), 0));
  }
}

}  // namespace
